/*
 * Turns the update server's JSON into a manifest. Version and build come first, and the parse
 * gives up when either is missing or unusable; what follows is optional and gets a default
 * instead. Small helpers read each value by its JSON type, so a value of the wrong type is treated
 * like a missing one and does not raise an exception.
 */
#include "update/MacRemoteUpdateManifest.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "update/UpdateRequests.h"
#include "platform/NumberParsing.h"
#include "platform/Unicode.h"

namespace zovovazi {

namespace {

using Json = nlohmann::json;

// A JSON number with an integral value within 64 bits, or a decimal integer text (trimmed first when
// asked); none for anything else.
std::optional<std::int64_t> integerOf(const Json& value, bool trimText) {
    // The library calls unsigned numbers integers too, and stores a literal without a minus sign
    // as unsigned; those need the range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // -2^63 is the least value that fits, 2^63 the first that does not.
        constexpr double kLimit = 9223372036854775808.0;
        // Checked before the cast, which is undefined for a value out of range. 1e19 fails the
        // upper limit and 51.5 the comparison with its whole part, while 51.0 passes.
        if (!std::isfinite(number) || number != std::trunc(number) || number < -kLimit || number >= kLimit) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // The whole text must be a number within 64 bits: "51a" gives none.
        return numbers::parseInt64(trimText ? unicode::trimWhitespaceAndNewlines(text) : text);
    }
    return std::nullopt;
}

// A trimmed text; none when the key is missing or does not hold a text.
std::optional<std::string> trimmedText(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return unicode::trimWhitespaceAndNewlines(found->get_ref<const std::string&>());
}

// A text of blanks only is empty after trimming and so gives way to the fallback as well.
std::string addressOr(const Json& object, const char* key, std::string fallback) {
    std::optional<std::string> text = trimmedText(object, key);
    return text && !text->empty() ? std::move(*text) : std::move(fallback);
}

}  // namespace

std::optional<MacRemoteUpdateManifest> MacRemoteUpdateManifest::parse(std::string_view bytes,
                                                                      std::string_view updateHost) {
    // The last argument turns exceptions off: malformed input gives a discarded value, which the
    // next line catches.
    const Json document = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    MacRemoteUpdateManifest manifest;

    std::optional<std::string> version = trimmedText(document, "version");
    if (!version || version->empty()) {
        return std::nullopt;
    }
    manifest.version = std::move(*version);

    const auto build = document.find("build");
    if (build == document.end()) {
        return std::nullopt;
    }
    // Blanks around a build are accepted, unlike those around a protocol version. " 51 \n" is read
    // as 51.
    const std::optional<std::int64_t> buildNumber = integerOf(*build, true);
    if (!buildNumber || *buildNumber < 1) {
        return std::nullopt;
    }
    manifest.build = *buildNumber;

    if (const auto protocol = document.find("protocolVersion"); protocol != document.end()) {
        const std::optional<std::int64_t> value = integerOf(*protocol, false);
        // Anything unreadable or below 2 becomes 1, so 0, -1 and "abc" all count as the first
        // protocol.
        manifest.protocolVersion = value && *value >= 2 ? *value : 1;
    }
    manifest.dmgURL = addressOr(document, "downloadURL", defaultDiskImageURL(updateHost));
    manifest.zipURL = addressOr(document, "zipURL", defaultArchiveURL(updateHost));
    // Lower case lets the hash be compared as text; without one it stays empty and the manifest is
    // still valid.
    manifest.sha256 = unicode::lowercased(trimmedText(document, "sha256").value_or(""));
    manifest.releaseNotes = trimmedText(document, "releaseNotes").value_or("");
    return manifest;
}

}  // namespace zovovazi
