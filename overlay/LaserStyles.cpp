#include "overlay/LaserStyles.h"

#include <string>

namespace zovovazi {

namespace {

constexpr std::array<std::string_view, 3> kPointerRaw = {"DOT", "SPOT", "PEN"};
constexpr std::array<std::string_view, 6> kPresetRaw = {"RED",  "ORANGE", "GREEN",
                                                        "CYAN", "YELLOW", "MAGENTA"};
constexpr std::array<std::string_view, 5> kTrailRaw = {"ETCH", "BURN", "PARTICLES", "COMET", "PLASMA"};

// Base colours, one table per component, indexed by the preset's position.
constexpr std::array<double, 6> kBaseRed = {1.0, 1.0, 0.188, 0.039, 1.0, 1.0};
constexpr std::array<double, 6> kBaseGreen = {0.16, 0.353, 0.82, 0.78, 0.8, 0.176};
constexpr std::array<double, 6> kBaseBlue = {0.16, 0.122, 0.345, 1.0, 0.0, 0.584};

// The platform's standard yellow, used for both accents of classic red.
constexpr RgbColor kStandardYellow{1.0, 0.8, 0.0};

template <std::size_t N>
std::optional<std::size_t> indexOf(const std::array<std::string_view, N>& table, std::string_view raw) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == raw) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<LaserPointerStyle> LaserPointerStyle::fromRawValue(std::string_view raw) {
    const auto index = indexOf(kPointerRaw, raw);
    return index ? std::optional<LaserPointerStyle>(static_cast<Value>(*index)) : std::nullopt;
}

std::string_view LaserPointerStyle::rawValue() const {
    return kPointerRaw[value_];
}

std::optional<LaserColorPreset> LaserColorPreset::fromRawValue(std::string_view raw) {
    const auto index = indexOf(kPresetRaw, raw);
    return index ? std::optional<LaserColorPreset>(static_cast<Value>(*index)) : std::nullopt;
}

std::string_view LaserColorPreset::rawValue() const {
    return kPresetRaw[value_];
}

const std::array<LaserColorPreset, 6>& LaserColorPreset::allCases() {
    static const std::array<LaserColorPreset, 6> cases = {classicRed,   signalOrange, emeraldGreen,
                                                          electricCyan, goldYellow,   magenta};
    return cases;
}

RgbColor LaserColorPreset::baseColor() const {
    return RgbColor{kBaseRed[value_], kBaseGreen[value_], kBaseBlue[value_]};
}

RgbColor LaserColorPreset::penCoreColor() const {
    switch (value_) {
        case classicRed:
            return kStandardYellow;
        case signalOrange:
            return {1.0, 0.84, 0.42};
        case emeraldGreen:
            return {0.72, 1.0, 0.8};
        case electricCyan:
            return {0.76, 0.97, 1.0};
        case goldYellow:
            return {1.0, 0.97, 0.68};
        case magenta:
            return {1.0, 0.76, 0.92};
    }
    return kStandardYellow;
}

RgbColor LaserColorPreset::spotlightRingColor() const {
    switch (value_) {
        case classicRed:
            return kStandardYellow;
        case signalOrange:
            return {1.0, 0.45, 0.16};
        case emeraldGreen:
            return {0.24, 0.9, 0.42};
        case electricCyan:
            return {0.12, 0.84, 1.0};
        case goldYellow:
            return {1.0, 0.84, 0.1};
        case magenta:
            return {1.0, 0.28, 0.66};
    }
    return kStandardYellow;
}

LaserColorPreset LaserColorPreset::loadSaved(const UserDefaults& defaults) {
    const Lookup<std::string> saved = defaults.string(kLaserColorPresetDefaultsKey);
    if (saved.found()) {
        if (const auto preset = fromRawValue(saved.value)) {
            return *preset;
        }
    }
    return classicRed;
}

std::optional<LaserTrailStyle> LaserTrailStyle::fromRawValue(std::string_view raw) {
    const auto index = indexOf(kTrailRaw, raw);
    return index ? std::optional<LaserTrailStyle>(static_cast<Value>(*index)) : std::nullopt;
}

std::string_view LaserTrailStyle::rawValue() const {
    return kTrailRaw[value_];
}

const std::array<LaserTrailStyle, 5>& LaserTrailStyle::allCases() {
    static const std::array<LaserTrailStyle, 5> cases = {etch, burn, particles, comet, plasma};
    return cases;
}

LaserTrailStyle LaserTrailStyle::loadSavedStyle(const UserDefaults& defaults) {
    const Lookup<std::string> saved = defaults.string(kLaserTrailStyleDefaultsKey);
    if (saved.found()) {
        if (const auto style = fromRawValue(saved.value)) {
            return *style;
        }
    }
    return etch;
}

namespace {

constexpr std::array<std::string_view, 6> kPresetDisplayName = {
    "Classic Red", "Signal Orange", "Emerald Green", "Electric Cyan", "Gold Yellow", "Magenta"};
constexpr std::array<std::string_view, 5> kTrailName = {"Laser Etch", "Thermal Burn", "Sparkle Particles",
                                                        "Comet Ribbon", "Electric Plasma"};
// The comet carries the emoji presentation selector; the plasma cloud has none.
constexpr std::array<std::string_view, 5> kTrailEmoji = {"\u26A1", "\U0001F525", "\u2728", "\u2604\uFE0F",
                                                         "\U0001F329"};

}  // namespace

std::string_view LaserColorPreset::displayName() const {
    return kPresetDisplayName[value_];
}

std::string_view LaserTrailStyle::name() const {
    return kTrailName[value_];
}

std::string_view LaserTrailStyle::emoji() const {
    return kTrailEmoji[value_];
}

std::string LaserTrailStyle::menuTitle() const {
    return std::string(emoji()) + " " + std::string(name());
}

}  // namespace zovovazi
