#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UserDefaults.h"

namespace zovovazi {

inline constexpr std::string_view kLaserColorPresetDefaultsKey = "zovovazi.laserColorPreset";
inline constexpr std::string_view kLaserTrailStyleDefaultsKey = "zovovazi.laserTrailStyle";

// An sRGB colour with components from 0 to 1.
struct RgbColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend bool operator==(const RgbColor&, const RgbColor&) = default;
};

// The pointer's look, sent with every laser move ("DOT", "SPOT", "PEN"); never stored.
class LaserPointerStyle {
  public:
    enum Value { dot, spotlight, pen };

    constexpr LaserPointerStyle(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Exact, case-sensitive match of the whole text.
    static std::optional<LaserPointerStyle> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

  private:
    Value value_;
};

// The laser's colour: the word on the wire and in the settings, and the colours drawn from it.
class LaserColorPreset {
  public:
    enum Value { classicRed, signalOrange, emeraldGreen, electricCyan, goldYellow, magenta };

    constexpr LaserColorPreset(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static std::optional<LaserColorPreset> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

    static const std::array<LaserColorPreset, 6>& allCases();

    // Pointer, glow, ink outline, trails, cat sparkles and menu swatches.
    RgbColor baseColor() const;
    // Thin inner stroke of the pen ink.
    RgbColor penCoreColor() const;
    // Ring around the spotlight hole.
    RgbColor spotlightRingColor() const;

    // The preset saved in the settings; classicRed when none is saved or the text names no preset.
    static LaserColorPreset loadSaved(const UserDefaults& defaults);

    // The name the menu and the last action show, such as "Classic Red".
    std::string_view displayName() const;

  private:
    Value value_;
};

// How the trail behind the pointer is drawn.
class LaserTrailStyle {
  public:
    enum Value { etch, burn, particles, comet, plasma };

    constexpr LaserTrailStyle(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static std::optional<LaserTrailStyle> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

    static const std::array<LaserTrailStyle, 5>& allCases();

    // The style saved in the settings; etch when none is saved or the text names no style.
    static LaserTrailStyle loadSavedStyle(const UserDefaults& defaults);

    // The name the menu shows, such as "Laser Etch"; its emoji; and both as one title, "⚡ Laser Etch".
    std::string_view name() const;
    std::string_view emoji() const;
    std::string menuTitle() const;

  private:
    Value value_;
};

// Hashing goes by the raw value, as equality does.
template <typename T>
struct RawValueHash {
    std::size_t operator()(T value) const noexcept { return std::hash<std::string_view>{}(value.rawValue()); }
};

}  // namespace zovovazi

template <>
struct std::hash<zovovazi::LaserPointerStyle> : zovovazi::RawValueHash<zovovazi::LaserPointerStyle> {};
template <>
struct std::hash<zovovazi::LaserColorPreset> : zovovazi::RawValueHash<zovovazi::LaserColorPreset> {};
template <>
struct std::hash<zovovazi::LaserTrailStyle> : zovovazi::RawValueHash<zovovazi::LaserTrailStyle> {};
