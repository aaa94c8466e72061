/*
 * Turns the words for pointer looks, laser colours and trail styles into values and back, and
 * supplies the colours and texts that go with them. Each enumeration value doubles as the index of
 * its row in a constant table: going from value to data reads that row directly, while going from
 * word to value scans the table and casts the index it finds. The load functions pass the saved
 * word through the same scan and fall back to a default.
 */
#include "overlay/LaserStyles.h"

#include <string>

namespace zovovazi {

namespace {

// Rows follow the order of LaserPointerStyle::Value, because the value is the index: "SPOT" at 1
// is spotlight.
constexpr std::array<std::string_view, 3> kPointerRaw = {"DOT", "SPOT", "PEN"};

// The platform's standard yellow, used for both accents of classic red.
constexpr RgbColor kStandardYellow{1.0, 0.8, 0.0};

// One row per colour preset, in the order of its enumeration.
struct ColorPresetEntry {
    // Matched exactly by fromRawValue; if it changes, a setting saved under the old word loads as
    // classicRed.
    std::string_view raw;
    RgbColor base;
    RgbColor penCore;
    RgbColor spotlightRing;
    std::string_view displayName;
};
// Colours given as three numbers keep the default alpha of 1.
constexpr std::array<ColorPresetEntry, 6> kColorPresets = {{
    {"RED", {1.0, 0.16, 0.16}, kStandardYellow, kStandardYellow, "Classic Red"},
    {"ORANGE", {1.0, 0.353, 0.122}, {1.0, 0.84, 0.42}, {1.0, 0.45, 0.16}, "Signal Orange"},
    {"GREEN", {0.188, 0.82, 0.345}, {0.72, 1.0, 0.8}, {0.24, 0.9, 0.42}, "Emerald Green"},
    {"CYAN", {0.039, 0.78, 1.0}, {0.76, 0.97, 1.0}, {0.12, 0.84, 1.0}, "Electric Cyan"},
    {"YELLOW", {1.0, 0.8, 0.0}, {1.0, 0.97, 0.68}, {1.0, 0.84, 0.1}, "Gold Yellow"},
    {"MAGENTA", {1.0, 0.176, 0.584}, {1.0, 0.76, 0.92}, {1.0, 0.28, 0.66}, "Magenta"},
}};

// One row per trail style, in the order of its enumeration. The comet's emoji carries the emoji
// presentation selector; the plasma cloud's has none.
struct TrailStyleEntry {
    // Must differ from row to row: the scan returns the first match, so a repeated word would hide
    // the later style.
    std::string_view raw;
    std::string_view name;
    std::string_view emoji;
};
constexpr std::array<TrailStyleEntry, 5> kTrailStyles = {{
    {"ETCH", "Laser Etch", "\u26A1"},
    {"BURN", "Thermal Burn", "\U0001F525"},
    {"PARTICLES", "Sparkle Particles", "\u2728"},
    {"COMET", "Comet Ribbon", "\u2604\uFE0F"},
    {"PLASMA", "Electric Plasma", "\U0001F329"},
}};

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

// The view points into a string literal, so it stays valid for the whole run.
std::string_view LaserPointerStyle::rawValue() const {
    return kPointerRaw[value_];
}

std::optional<LaserColorPreset> LaserColorPreset::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kColorPresets.size(); ++i) {
        if (kColorPresets[i].raw == raw) {
            // The row index becomes the value: "GREEN" is found at 2, which is emeraldGreen.
            return static_cast<Value>(i);
        }
    }
    return std::nullopt;
}

std::string_view LaserColorPreset::rawValue() const {
    return kColorPresets[value_].raw;
}

const std::array<LaserColorPreset, 6>& LaserColorPreset::allCases() {
    // Built on the first call and kept from then on, so the returned reference stays valid.
    static const std::array<LaserColorPreset, 6> cases = {classicRed,   signalOrange, emeraldGreen,
                                                          electricCyan, goldYellow,   magenta};
    return cases;
}

RgbColor LaserColorPreset::baseColor() const {
    return kColorPresets[value_].base;
}

RgbColor LaserColorPreset::penCoreColor() const {
    return kColorPresets[value_].penCore;
}

RgbColor LaserColorPreset::spotlightRingColor() const {
    return kColorPresets[value_].spotlightRing;
}

LaserColorPreset LaserColorPreset::loadSaved(const UserDefaults& defaults) {
    const Lookup<std::string> saved = defaults.string(kLaserColorPresetDefaultsKey);
    if (saved.found()) {
        // A saved word can still name no preset, such as "red" in small letters. It then gets the
        // default just as a missing one does, and the setting itself is left as it is.
        if (const auto preset = fromRawValue(saved.value)) {
            return *preset;
        }
    }
    return classicRed;
}

std::optional<LaserTrailStyle> LaserTrailStyle::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kTrailStyles.size(); ++i) {
        if (kTrailStyles[i].raw == raw) {
            return static_cast<Value>(i);
        }
    }
    return std::nullopt;
}

std::string_view LaserTrailStyle::rawValue() const {
    return kTrailStyles[value_].raw;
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

std::string_view LaserColorPreset::displayName() const {
    return kColorPresets[value_].displayName;
}

std::string_view LaserTrailStyle::name() const {
    return kTrailStyles[value_].name;
}

std::string_view LaserTrailStyle::emoji() const {
    return kTrailStyles[value_].emoji;
}

std::string LaserTrailStyle::menuTitle() const {
    // String views cannot be joined with +, so both parts are copied into strings first.
    return std::string(emoji()) + " " + std::string(name());
}

}  // namespace zovovazi
