#include "platform/BundleInfo.h"

namespace zovovazi {

BundleInfo BundleInfo::current() {
    return BundleInfo(Dictionary{
        {std::string(kBundleShortVersionKey), std::string(ZOVOVAZI_MARKETING_VERSION)},
        {std::string(kBundleVersionKey), std::string(ZOVOVAZI_BUILD_NUMBER)},
        {std::string(kBundleIdentifierKey), std::string(ZOVOVAZI_BUNDLE_IDENTIFIER)},
    });
}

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

}  // namespace zovovazi
