#include "overlay/LaserStyles.h"

#include <string>

namespace zovovazi {

namespace {

constexpr std::array<std::string_view, 3> kPointerRaw = {"DOT", "SPOT", "PEN"};
constexpr std::array<std::string_view, 5> kTrailRaw = {"ETCH", "BURN", "PARTICLES", "COMET", "PLASMA"};

// The platform's standard yellow, used for both accents of classic red.
constexpr RgbColor kStandardYellow{1.0, 0.8, 0.0};

// One row per colour preset, in the order of its enumeration.
struct ColorPresetEntry {
    std::string_view raw;
    RgbColor base;
    RgbColor penCore;
    RgbColor spotlightRing;
};
constexpr std::array<ColorPresetEntry, 6> kColorPresets = {{
    {"RED", {1.0, 0.16, 0.16}, kStandardYellow, kStandardYellow},
    {"ORANGE", {1.0, 0.353, 0.122}, {1.0, 0.84, 0.42}, {1.0, 0.45, 0.16}},
    {"GREEN", {0.188, 0.82, 0.345}, {0.72, 1.0, 0.8}, {0.24, 0.9, 0.42}},
    {"CYAN", {0.039, 0.78, 1.0}, {0.76, 0.97, 1.0}, {0.12, 0.84, 1.0}},
    {"YELLOW", {1.0, 0.8, 0.0}, {1.0, 0.97, 0.68}, {1.0, 0.84, 0.1}},
    {"MAGENTA", {1.0, 0.176, 0.584}, {1.0, 0.76, 0.92}, {1.0, 0.28, 0.66}},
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

std::string_view LaserPointerStyle::rawValue() const {
    return kPointerRaw[value_];
}

std::optional<LaserColorPreset> LaserColorPreset::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kColorPresets.size(); ++i) {
        if (kColorPresets[i].raw == raw) {
            return static_cast<Value>(i);
        }
    }
    return std::nullopt;
}

std::string_view LaserColorPreset::rawValue() const {
    return kColorPresets[value_].raw;
}

const std::array<LaserColorPreset, 6>& LaserColorPreset::allCases() {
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

}  // namespace zovovazi
