/*
 * Runs a real receiver process three times on one settings file and kills it each time the phone
 * side has its acknowledgement. The child prints its UDP port on a pipe, a socket in the test
 * plays the phone and says HELLO to that port, and the file left by the dead process is then
 * parsed. The file is kept between rounds, so a later round also shows that a restarted receiver
 * loads the older rules and writes them back along with its own.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/NumberParsing.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/UdpPeer.h"

namespace zovovazi::testing {
namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// A receiver in a process of its own, on a settings file, is killed at once after each decision it
// acknowledged to the phone: the file must parse and hold every rule acknowledged so far.
TEST(DecisionDurabilityTest, AReceiverKilledRightAfterAnAcknowledgedDecisionLeavesTheRuleOnDisk) {
    const TemporaryDirectory directory;
    ASSERT_FALSE(directory.path().empty());
    // Nothing here creates the inner folder, so the first receiver has to make it before it can
    // store a rule.
    const std::filesystem::path file = std::filesystem::path(directory.path()) / "zovovazi" / "settings.json";
    struct Case {
        const char* choice;
        const char* deviceId;
        const char* acknowledgement;
        const char* ruleKey;
    };
    const Case cases[] = {
        {"yes", "phone-1", "AUTH:OK", "zovovazi.tempApprovedDevices"},
        {"always", "phone-2", "AUTH:OK", "zovovazi.alwaysTrustedDevices"},
        {"no", "phone-3", "AUTH:DENIED", "zovovazi.tempBlockedDevices"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.choice);
        ChildProcess receiver(ZOVOVAZI_DECIDING_RECEIVER, {file.string(), c.choice},
                              ChildProcess::Output::pipe);
        const std::optional<std::string> portLine = receiver.readLine(10000);
        // Stops the test before an absent port line or number is dereferenced below.
        ASSERT_TRUE(portLine.has_value());
        const std::optional<std::int32_t> port = numbers::parseInt32(*portLine);
        ASSERT_TRUE(port.has_value());

        UdpPeer phone("127.0.0." + std::to_string(2 + i));
        phone.send(static_cast<std::uint16_t>(*port), std::string("HELLO:") + c.deviceId + ":Phone");
        std::vector<std::string> heard;
        // Other lines may arrive before the acknowledgement, so all are collected and the loop
        // ends early once it is among them.
        for (int attempt = 0; attempt < 5 && std::ranges::find(heard, c.acknowledgement) == heard.end();
             ++attempt) {
            for (std::string& line : phone.collect(1)) {
                heard.push_back(std::move(line));
            }
        }
        ASSERT_NE(std::ranges::find(heard, c.acknowledgement), heard.end());
        ::kill(receiver.pid(), SIGKILL);
        // A child ended by a signal has no exit code, and -1 is expected for it. Waiting also
        // ensures the process is gone before its file is read.
        EXPECT_EQ(receiver.wait(), -1);

        // With exceptions turned off, a half-written file gives a discarded value, which then
        // fails the object check instead of throwing.
        const nlohmann::json stored = nlohmann::json::parse(readFile(file), nullptr, false);
        ASSERT_TRUE(stored.is_object());
        for (std::size_t earlier = 0; earlier <= i; ++earlier) {
            EXPECT_TRUE(stored.at(cases[earlier].ruleKey).contains(cases[earlier].deviceId))
                << cases[earlier].deviceId;
        }
    }
}

}  // namespace
}  // namespace zovovazi::testing
