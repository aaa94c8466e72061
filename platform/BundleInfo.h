#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zovovazi {

inline constexpr std::string_view kBundleShortVersionKey = "CFBundleShortVersionString";
inline constexpr std::string_view kBundleVersionKey = "CFBundleVersion";
inline constexpr std::string_view kBundleIdentifierKey = "CFBundleIdentifier";

// The running build's info dictionary. Values are normally texts, but a dictionary may hold any type or
// lack a key, and readers must cope with both.
class BundleInfo {
  public:
    using Value = std::variant<std::string, std::int64_t, double, bool>;
    using Dictionary = std::map<std::string, Value, std::less<>>;

    BundleInfo() = default;
    explicit BundleInfo(Dictionary dictionary) : dictionary_(std::move(dictionary)) {}

    // The Info.plist of the running bundle; outside a bundle, the values of built().
    static BundleInfo current();
    // Version, build number and identifier as configured at build time.
    static BundleInfo built();

    const Value* value(std::string_view key) const;
    // The value when it is text; none when missing or of another type.
    std::optional<std::string> string(std::string_view key) const;
    const Dictionary& dictionary() const { return dictionary_; }

  private:
    Dictionary dictionary_;
};

// The bundle's build number: CFBundleVersion trimmed and read as a decimal integer with an optional sign;
// 50 when it is missing, not text or no such integer.
std::int64_t currentMacBuildVersion(const BundleInfo& bundle);
// The bundle's marketing version unchanged, else "1.0.1".
std::string currentMarketingVersion(const BundleInfo& bundle);

}  // namespace zovovazi
