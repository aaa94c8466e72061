#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateNetworkTest.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/UdpPeer.h"

namespace zovovazi::testing {
namespace {

constexpr std::uint16_t kControllerPort = 49876;

class SingleInstanceTest : public PrivateNetworkTest {};

// Whether the receiver on the controller port echoes a keep-alive, trying for up to the given seconds while
// it starts.
bool answersKeepAlive(UdpPeer& phone, int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        phone.send(kControllerPort, " ");
        for (const std::string& reply : phone.collect(1)) {
            if (reply == ".") {
                return true;
            }
        }
    }
    return false;
}

// The application itself, twice, headless, in a private network namespace where the controller port is its
// own: the second says which one runs and exits with status 1, and the first keeps answering.
TEST_F(SingleInstanceTest, ASecondReceiverSaysWhichOneRunsAndExitsWhileTheFirstKeepsAnswering) {
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const TemporaryDirectory home;
    ASSERT_FALSE(home.path().empty());
    const std::filesystem::path runtime = std::filesystem::path(home.path()) / "runtime";
    std::filesystem::create_directories(runtime);
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"HOME", home.path()},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"XDG_CONFIG_HOME", home.path() + "/config"},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
        {"QT_QPA_PLATFORM", "offscreen"},
    };
    ChildProcess first(ZOVOVAZI_RECEIVER_APPLICATION, {}, ChildProcess::Output::discard, environment);
    UdpPeer phone("127.0.0.2");
    ASSERT_TRUE(answersKeepAlive(phone, 10));

    ChildProcess second(ZOVOVAZI_RECEIVER_APPLICATION, {}, ChildProcess::Output::pipeWithErrors, environment);
    EXPECT_EQ(second.readLine(10000),
              "Zovovazi Receiver is already running: " + (runtime / "net.zovovazi.mac.lock").string() +
                  " is locked by process " + std::to_string(first.pid()) + ".");
    EXPECT_EQ(second.readLine(10000), std::nullopt);  // One line, then the output ends.
    EXPECT_EQ(second.wait(), 1);

    EXPECT_TRUE(answersKeepAlive(phone, 3));
    EXPECT_TRUE(first.isRunning());
}

}  // namespace
}  // namespace zovovazi::testing
