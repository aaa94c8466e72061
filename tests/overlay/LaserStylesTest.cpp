/*
 * Checks the text values behind the laser's pointer styles, colour presets and trail styles:
 * parsing, order, colours, hashing, loading from saved settings and menu texts. The tests share no
 * objects; they compare the types with tables written out by hand, so a changed string, colour or
 * position has to be changed here too. Several loops pair table row i with allCases()[i], which
 * makes the order of the cases part of what is tested.
 */
#include "overlay/LaserStyles.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

#include "platform/JsonUserDefaults.h"

namespace zovovazi {
namespace {

TEST(LaserStylesTest, RawValuesRoundTripInDeclarationOrder) {
    const std::vector<std::string_view> pointers = {"DOT", "SPOT", "PEN"};
    for (std::size_t i = 0; i < pointers.size(); ++i) {
        const auto style = LaserPointerStyle::fromRawValue(pointers[i]);
        // Stops the test when nothing parses, because the next lines dereference the optional.
        ASSERT_TRUE(style) << pointers[i];
        // The enumerator's number must equal the table index: DOT is 0, SPOT 1 and PEN 2. A style
        // inserted between them shifts the later ones and fails here.
        EXPECT_EQ(static_cast<std::size_t>(LaserPointerStyle::Value(*style)), i);
        EXPECT_EQ(style->rawValue(), pointers[i]);
    }

    const std::vector<std::string_view> presets = {"RED", "ORANGE", "GREEN", "CYAN", "YELLOW", "MAGENTA"};
    // The loop below indexes allCases() by table position, so the sizes must agree first: a
    // shorter list would be read past its end and a longer one would go unnoticed.
    ASSERT_EQ(LaserColorPreset::allCases().size(), presets.size());
    for (std::size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(LaserColorPreset::allCases()[i].rawValue(), presets[i]);
        EXPECT_EQ(LaserColorPreset::fromRawValue(presets[i]), LaserColorPreset::allCases()[i]);
    }

    const std::vector<std::string_view> trails = {"ETCH", "BURN", "PARTICLES", "COMET", "PLASMA"};
    ASSERT_EQ(LaserTrailStyle::allCases().size(), trails.size());
    for (std::size_t i = 0; i < trails.size(); ++i) {
        EXPECT_EQ(LaserTrailStyle::allCases()[i].rawValue(), trails[i]);
        EXPECT_EQ(LaserTrailStyle::fromRawValue(trails[i]), LaserTrailStyle::allCases()[i]);
    }
}

// Case, surrounding whitespace, a missing last letter and extra letters all make parsing fail.
// SPOTLIGHT is refused because the raw value is SPOT, and CLASSICRED because it is RED.
TEST(LaserStylesTest, OnlyTheExactWholeRawValueParses) {
    for (const std::string_view text : {"dot", "Dot", " DOT", "DOT ", "SPOTLIGHT", "SPO", "", "DOT\n"}) {
        EXPECT_FALSE(LaserPointerStyle::fromRawValue(text)) << '"' << text << '"';
    }
    // The full-width letters only look like RED: they are other characters with other bytes.
    for (const std::string_view text : {"red", "Red", " RED", "RED ", "ORANG", "CLASSICRED", "ＲＥＤ", ""}) {
        EXPECT_FALSE(LaserColorPreset::fromRawValue(text)) << '"' << text << '"';
    }
    for (const std::string_view text : {"etch", "Etch", "PARTICLE", " COMET", "PLASMA ", "ETCH\t", ""}) {
        EXPECT_FALSE(LaserTrailStyle::fromRawValue(text)) << '"' << text << '"';
    }
}

TEST(LaserStylesTest, PresetColours) {
    struct Row {
        LaserColorPreset preset;
        RgbColor base;
        RgbColor penCore;
        RgbColor ring;
    };
    // Classic red is the one preset whose pen core and spotlight ring are the same colour.
    const RgbColor yellow{1.0, 0.8, 0.0};
    const std::vector<Row> rows = {
        {LaserColorPreset::classicRed, {1.0, 0.16, 0.16}, yellow, yellow},
        {LaserColorPreset::signalOrange, {1.0, 0.353, 0.122}, {1.0, 0.84, 0.42}, {1.0, 0.45, 0.16}},
        {LaserColorPreset::emeraldGreen, {0.188, 0.82, 0.345}, {0.72, 1.0, 0.8}, {0.24, 0.9, 0.42}},
        {LaserColorPreset::electricCyan, {0.039, 0.78, 1.0}, {0.76, 0.97, 1.0}, {0.12, 0.84, 1.0}},
        {LaserColorPreset::goldYellow, {1.0, 0.8, 0.0}, {1.0, 0.97, 0.68}, {1.0, 0.84, 0.1}},
        {LaserColorPreset::magenta, {1.0, 0.176, 0.584}, {1.0, 0.76, 0.92}, {1.0, 0.28, 0.66}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.preset.rawValue());
        EXPECT_EQ(row.preset.baseColor(), row.base);
        EXPECT_EQ(row.preset.penCoreColor(), row.penCore);
        EXPECT_EQ(row.preset.spotlightRingColor(), row.ring);
        // The rows give three components and leave alpha to its default, so only this line ties
        // the base colour's alpha to 1.
        EXPECT_EQ(row.preset.baseColor().alpha, 1.0);
    }
}

TEST(LaserStylesTest, EqualityAndHashGoByRawValue) {
    std::unordered_set<LaserColorPreset> presets(LaserColorPreset::allCases().begin(),
                                                 LaserColorPreset::allCases().end());
    // Six entries remain, so no two presets compare equal.
    EXPECT_EQ(presets.size(), 6u);
    EXPECT_EQ(std::hash<LaserColorPreset>{}(LaserColorPreset::magenta),
              std::hash<std::string_view>{}("MAGENTA"));
    EXPECT_EQ(std::hash<LaserTrailStyle>{}(LaserTrailStyle::comet), std::hash<std::string_view>{}("COMET"));
    EXPECT_EQ(std::hash<LaserPointerStyle>{}(LaserPointerStyle::pen), std::hash<std::string_view>{}("PEN"));
    // The constructor calls make this compare two presets; the bare enumerators would be compared
    // as enum values.
    EXPECT_NE(LaserColorPreset(LaserColorPreset::classicRed), LaserColorPreset(LaserColorPreset::magenta));
}

// The same stored value goes under both keys, so a text valid for one type is unknown to the
// other: MAGENTA loads as the magenta preset but falls back to the etch trail. Wrong case, a
// truncated name and a number fall back in both.
TEST(LaserStylesTest, SavedSettingsFallBackWithoutTouchingTheStoredText) {
    struct Row {
        nlohmann::json stored;  // null: nothing stored.
        LaserColorPreset preset;
        LaserTrailStyle trail;
    };
    const std::vector<Row> rows = {
        {nullptr, LaserColorPreset::classicRed, LaserTrailStyle::etch},
        {"MAGENTA", LaserColorPreset::magenta, LaserTrailStyle::etch},
        {"COMET", LaserColorPreset::classicRed, LaserTrailStyle::comet},
        {"magenta", LaserColorPreset::classicRed, LaserTrailStyle::etch},
        {"PARTICLE", LaserColorPreset::classicRed, LaserTrailStyle::etch},
        {42, LaserColorPreset::classicRed, LaserTrailStyle::etch},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored.dump());
        JsonUserDefaults defaults;
        if (!row.stored.is_null()) {
            defaults.setJson(kLaserColorPresetDefaultsKey, row.stored);
            defaults.setJson(kLaserTrailStyleDefaultsKey, row.stored);
        }
        // A copy of the whole settings, so that the last check notices a loader that replaces an
        // unknown text with its fallback.
        const nlohmann::json before = defaults.json();
        EXPECT_EQ(LaserColorPreset::loadSaved(defaults), row.preset);
        EXPECT_EQ(LaserTrailStyle::loadSavedStyle(defaults), row.trail);
        EXPECT_EQ(defaults.json(), before);
    }
}

TEST(LaserStylesTest, MenuNamesAndTitles) {
    const std::vector<std::string_view> names = {"Classic Red",   "Signal Orange", "Emerald Green",
                                                 "Electric Cyan", "Gold Yellow",   "Magenta"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(LaserColorPreset::allCases()[i].displayName(), names[i]);
    }
    // The bytes of each title: the emoji (the comet with its presentation selector, the plasma cloud
    // without), one space, the name.
    struct Case {
        LaserTrailStyle style;
        std::string_view name;
        std::string_view title;
    };
    const std::vector<Case> cases = {
        {LaserTrailStyle::etch, "Laser Etch", "\xE2\x9A\xA1 Laser Etch"},
        {LaserTrailStyle::burn, "Thermal Burn", "\xF0\x9F\x94\xA5 Thermal Burn"},
        {LaserTrailStyle::particles, "Sparkle Particles", "\xE2\x9C\xA8 Sparkle Particles"},
        {LaserTrailStyle::comet, "Comet Ribbon", "\xE2\x98\x84\xEF\xB8\x8F Comet Ribbon"},
        {LaserTrailStyle::plasma, "Electric Plasma", "\xF0\x9F\x8C\xA9 Electric Plasma"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.style.name(), c.name);
        EXPECT_EQ(c.style.menuTitle(), c.title);
        // Ties the title to emoji() and name(), so changing one of the three alone fails.
        EXPECT_EQ(c.style.menuTitle(), std::string(c.style.emoji()) + " " + std::string(c.name));
    }
}

}  // namespace
}  // namespace zovovazi
