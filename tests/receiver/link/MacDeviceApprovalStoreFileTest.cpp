/*
 * Takes the approval store through a restart on a real JSON file. A first store binds a channel
 * and records three choices, then goes away; a second store is built on the file read afresh and
 * must hold the same maps and list and give the same decisions without a prompt. Both share one
 * clock, which decides whether the timed rules are still valid.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/linux/JsonFileUserDefaults.h"
#include "receiver/link/MacDeviceApprovalStore.h"
#include "tests/receiver/link/ApprovalStoreMaps.h"
#include "tests/support/FakeApprovalPromptPresenter.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/TemporaryDirectory.h"

namespace zovovazi::testing {
namespace {

using Store = MacDeviceApprovalStore;
using Choice = MacApprovalUserChoice;
using Decision = MacDeviceAuthDecision;

constexpr const char* kWatchKey = "ble:5E0A3B6C-1F2D-4E5F-8A9B-0C1D2E3F4A5B";

TEST(StoreFileTest, RulesSurviveARestartThroughTheSettingsFile) {
    const TemporaryDirectory directory;
    ASSERT_FALSE(directory.path().empty());
    const std::filesystem::path file = std::filesystem::path(directory.path()) / "zovovazi" / "net.zovovazi.mac.json";

    FakeClock clock;
    ManualMainQueue queue(clock);
    FakeApprovalPromptPresenter prompts;
    nlohmann::json saved;
    std::vector<MacManagedDeviceItem> listed;
    {
        JsonFileUserDefaults defaults(file);
        Store store(defaults, clock, queue, prompts);
        // A binding alone is written with a delay, but the next choice stores all the maps and
        // takes it along.
        store.bindChannel(kWatchKey, "watch-1", "Ana's Watch");
        store.applyUserChoice("watch-1", "Ana's Watch", Choice::always);
        store.applyUserChoice("phone-2", "Bo's Phone", Choice::yesOneHour);
        store.applyUserChoice("tablet-3", "Cy's Tablet", Choice::noOneHour);
        // Checked before the scope ends, so a failed write shows here and not as a puzzling
        // difference after the restart.
        ASSERT_TRUE(defaults.lastWriteSucceeded());
        saved = mapsOf(store);
        listed = store.managedDevices();
    }
    // Expiries are stored as absolute times, so the approval still ends 3600 seconds after it was
    // given, which is 3570 from now.
    clock.advance(30);
    JsonFileUserDefaults reread(file);
    const nlohmann::json& stored = reread.json();
    EXPECT_EQ(stored.at(kAlways), nlohmann::json({{"watch-1", "Ana's Watch"}}));
    EXPECT_EQ(stored.at(kApproved).at("phone-2").get<double>(), clock.now() - 30 + 3600);
    EXPECT_EQ(stored.at(kChannels), nlohmann::json({{kWatchKey, "watch-1"}}));

    Store restarted(reread, clock, queue, prompts);
    EXPECT_EQ(mapsOf(restarted), saved);
    // The lists are equal although 30 seconds have passed: 3570 seconds are 59.5 minutes, which
    // round up to the same 60.
    EXPECT_EQ(restarted.managedDevices(), listed);
    EXPECT_EQ(restarted.evaluateAndPromptIfNeeded("watch-1", ""), Decision::allowed);
    EXPECT_EQ(restarted.evaluateAndPromptIfNeeded("phone-2", ""), Decision::allowed);
    // The empty names here must neither replace the known names nor cause a prompt.
    EXPECT_EQ(restarted.evaluateAndPromptIfNeeded("tablet-3", ""), Decision::denied);
    EXPECT_EQ(restarted.resolveIdentity(kWatchKey, "").deviceId, "watch-1");
    EXPECT_TRUE(prompts.prompts.empty());
}

}  // namespace
}  // namespace zovovazi::testing
