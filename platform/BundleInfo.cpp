/*
 * Supplies the application's version details from the running bundle's property list or, outside a
 * bundle, from build-time constants. Both sources become one dictionary, which the free functions
 * query through string(), adding their own defaults when no usable text is found.
 */
#include "platform/BundleInfo.h"

#include "platform/NumberParsing.h"
#include "platform/PropertyList.h"
#include "platform/RunningBundle.h"
#include "platform/Unicode.h"

namespace zovovazi {

namespace {

constexpr std::int64_t kFallbackBuildVersion = 50;

}  // namespace

BundleInfo BundleInfo::current() {
    if (const std::optional<std::filesystem::path> bundle = runningBundle()) {
        // An unreadable property list gives an empty dictionary, not the values of built(), so the
        // version functions then answer with 50 and "1.0.1".
        return BundleInfo(readPropertyListDictionary(bundleInfoFile(*bundle)).value_or(Dictionary{}));
    }
    return built();
}

BundleInfo BundleInfo::built() {
    return BundleInfo(Dictionary{
        {std::string(kBundleShortVersionKey), std::string(ZOVOVAZI_MARKETING_VERSION)},
        {std::string(kBundleVersionKey), std::string(ZOVOVAZI_BUILD_NUMBER)},
        {std::string(kBundleIdentifierKey), std::string(ZOVOVAZI_BUNDLE_IDENTIFIER)},
    });
}

// The pointer leads into this object's dictionary, so it must not be used after the object is
// gone.
const BundleInfo::Value* BundleInfo::value(std::string_view key) const {
    const auto it = dictionary_.find(key);
    return it == dictionary_.end() ? nullptr : &it->second;
}

std::optional<std::string> BundleInfo::string(std::string_view key) const {
    const Value* found = value(key);
    if (found == nullptr) {
        return std::nullopt;
    }
    if (const auto* text = std::get_if<std::string>(found)) {
        return *text;
    }
    return std::nullopt;
}

std::int64_t currentMacBuildVersion(const BundleInfo& bundle) {
    const std::optional<std::string> raw = bundle.string(kBundleVersionKey);
    if (!raw) {
        return kFallbackBuildVersion;
    }
    // " 123\n" gives 123, while "1.2" is no integer and gives 50.
    return numbers::parseInt64(unicode::trimWhitespaceAndNewlines(*raw)).value_or(kFallbackBuildVersion);
}

std::string currentMarketingVersion(const BundleInfo& bundle) {
    return bundle.string(kBundleShortVersionKey).value_or("1.0.1");
}

}  // namespace zovovazi
