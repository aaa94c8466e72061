/*
 * Runs two receivers one after the other on the same settings file and checks that the second
 * starts with what the first was told. The choices go in through setters and a controller line,
 * and are read back from both the published values and the overlay.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/linux/JsonFileUserDefaults.h"
#include "tests/support/ReceiverHarness.h"
#include "tests/support/TemporaryDirectory.h"

namespace zovovazi::testing {
namespace {

constexpr const char* kPhoneChannel = "ip:127.0.0.2";

TEST(LaserSettingsStartUpTest, ChoicesSurviveARestart) {
    TemporaryDirectory folder;
    ASSERT_FALSE(folder.path().empty());
    const std::filesystem::path file = std::filesystem::path(folder.path()) / "settings.json";
    {
        // The inner block ends the first receiver and its settings object, so the second can get
        // the choices from the file alone.
        ReceiverHarness first;
        JsonFileUserDefaults settings(file);
        // The store has to be in place before start(), which is when the receiver loads its
        // settings.
        first.defaultsService = &settings;
        MacBluetoothReceiver& receiver = first.start();
        receiver.setLaserColor(LaserColorPreset::emeraldGreen, true);
        // Choosing a style also turns the trails on, which is why they are expected on below
        // although no line asks for it.
        receiver.handleIncomingWatchPacket("LASER:TRAIL_STYLE:COMET", kPhoneChannel);
        receiver.setCatwhirlEnabled(true, false);
        // A failed write stops the test here instead of showing up later as wrong values.
        ASSERT_TRUE(settings.lastWriteSucceeded());
    }
    ReceiverHarness second;
    JsonFileUserDefaults settings(file);
    second.defaultsService = &settings;
    MacBluetoothReceiver& receiver = second.start();
    const PublishedValues& state = receiver.published();
    EXPECT_EQ(state.selectedLaserColor, LaserColorPreset::emeraldGreen);
    EXPECT_EQ(state.selectedLaserTrailStyle, LaserTrailStyle::comet);
    EXPECT_TRUE(state.isLaserTrailsEnabled);
    EXPECT_TRUE(state.isCatwhirlEnabled);
    MacLaserOverlayWindowController& overlay = receiver.laserOverlay();
    EXPECT_EQ(overlay.state().colorPreset, LaserColorPreset::emeraldGreen);
    EXPECT_EQ(overlay.laserTrail().colorPreset, LaserColorPreset::emeraldGreen);
    EXPECT_EQ(overlay.laserTrail().style, LaserTrailStyle::comet);
    EXPECT_TRUE(overlay.laserTrail().isEnabled);
    EXPECT_TRUE(overlay.catwhirl().isEnabled);
}

}  // namespace
}  // namespace zovovazi::testing
