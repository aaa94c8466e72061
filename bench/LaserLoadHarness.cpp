// Load on the laser overlay: the real receiver program on an X server of its own (Xvfb, no compositing
// manager), and a phone it trusts sending 1,000 laser moves a second for 30 seconds over UDP, as fast as a
// controller ever would and many times as often as a screen shows them. Before the load the receiver idles
// for 5 seconds, the baseline of the same run. Prints the receiver's CPU time (user and system, all its
// threads) over each span as a share of one core, the datagrams its socket dropped, and whether the screen
// shows the dot where the last move put it; exits non-zero when a goal is missed: at most 20 % of a core
// under load, no datagram lost, the dot in its place.
//
// Usage: bench/laser-load.sh [build directory], which runs this program in a network namespace of its own,
// so that the receiver's fixed port is free. Environment: SECONDS_OF_LOAD (default 30), MOVES_PER_SECOND
// (default 1000).
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/NumberParsing.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/SystemClock.h"
#include "receiver/ReceiverServices.h"
#include "receiver/link/MacDeviceApprovalStore.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeApprovalPromptPresenter.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/UdpSocketDrops.h"
#include "tests/support/XvfbServer.h"

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zovovazi {
namespace {

constexpr double kIdleSeconds = 5;
constexpr double kGoalCoreShare = 0.2;
constexpr const char* kPhoneAddress = "127.0.0.2";
// The trust store's device id of a phone whose channel is not yet bound: its channel key with "-" for ":".
constexpr const char* kPhoneDeviceId = "ip-127.0.0.2";

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void sleepUntil(double seconds) {
    timespec until{};
    until.tv_sec = static_cast<time_t>(seconds);
    until.tv_nsec = static_cast<long>((seconds - static_cast<double>(until.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
}

int environmentNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr) {
        return fallback;
    }
    const auto value = numbers::parseInt32(text);
    return value && *value > 0 && *value <= 100000 ? static_cast<int>(*value) : fallback;
}

// The process's CPU time so far, user and system, all threads, in seconds; none once it is gone.
std::optional<double> cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return std::nullopt;
    }
    // The fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double user = 0;
    double system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            user = std::strtod(field.c_str(), nullptr);
        } else if (index == 15) {
            system = std::strtod(field.c_str(), nullptr);
            break;
        }
    }
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Sends a keep-alive byte and waits for its echo: everything sent before it has been read by then.
bool fence(testing::UdpPeer& phone, double timeoutSeconds) {
    phone.send(kControllerUdpPort, " ");
    const double deadline = monotonicSeconds() + timeoutSeconds;
    while (monotonicSeconds() < deadline) {
        for (const std::string& datagram : phone.receive()) {
            if (datagram == ".") {
                return true;
            }
        }
        usleep(2000);
    }
    return false;
}

// The colour of one pixel of the display's screen, as 0xRRGGBB.
std::optional<unsigned long> screenPixel(const std::string& display, int x, int y) {
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        return std::nullopt;
    }
    std::optional<unsigned long> pixel;
    if (XImage* image = XGetImage(connection, DefaultRootWindow(connection), x, y, 1, 1, AllPlanes, ZPixmap)) {
        pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
    }
    XCloseDisplay(connection);
    return pixel;
}

bool isLaserRed(unsigned long pixel) {
    const unsigned long red = (pixel >> 16) & 0xff;
    const unsigned long green = (pixel >> 8) & 0xff;
    const unsigned long blue = pixel & 0xff;
    return red > 200 && green < 100 && blue < 100;
}

// The laser's path: a slow figure of eight over most of the screen.
std::pair<double, double> pathAt(int move, int movesPerSecond) {
    const double t = static_cast<double>(move) / movesPerSecond;
    return {0.5 + 0.35 * std::sin(0.9 * t), 0.5 + 0.3 * std::sin(1.8 * t)};
}

int run() {
    const int loadSeconds = environmentNumber("SECONDS_OF_LOAD", 30);
    const int movesPerSecond = environmentNumber("MOVES_PER_SECOND", 1000);

    const testing::XvfbServer display;
    if (!display.isRunning()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    // The receiver's settings, with the phone always allowed, in a home of its own.
    const testing::TemporaryDirectory home;
    const std::string config = (std::filesystem::path(home.path()) / "config").string();
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    {
        JsonFileUserDefaults defaults(JsonFileUserDefaults::defaultLocation());
        SystemClock clock;
        testing::FakeApprovalPromptPresenter prompts;
        // A rule is written at once: nothing waits on the queue.
        testing::FakeClock queueClock;
        testing::ManualMainQueue queue(queueClock);
        MacDeviceApprovalStore store(defaults, clock, queue, prompts);
        store.setDecisionDirect(kPhoneDeviceId, "Phone", MacApprovalUserChoice::always);
    }
    const std::string runtime = (std::filesystem::path(home.path()) / "runtime").string();
    std::filesystem::create_directories(runtime);
    testing::ChildProcess receiver(ZOVOVAZI_RECEIVER_PROGRAM, {}, testing::ChildProcess::Output::discard,
                                   {{"DISPLAY", display.displayName()},
                                    {"HOME", home.path()},
                                    {"XDG_CONFIG_HOME", config},
                                    {"XDG_RUNTIME_DIR", runtime},
                                    {"QT_QPA_PLATFORM", "xcb"}});
    testing::UdpPeer phone(kPhoneAddress);
    if (!receiver.isRunning() || !phone.isOpen()) {
        std::fprintf(stderr, "the receiver or the phone did not start\n");
        return 1;
    }
    bool answered = false;
    for (int attempt = 0; attempt < 100 && !answered; ++attempt) {
        answered = fence(phone, 0.1);
    }
    if (!answered) {
        std::fprintf(stderr, "the receiver did not answer on UDP port %u\n", kControllerUdpPort);
        return 1;
    }
    // The first move shows the overlay window; the load starts once it is up.
    phone.send(kControllerUdpPort, "LASER:0.5:0.5");
    fence(phone, 5);
    sleepUntil(monotonicSeconds() + 1);
    phone.send(kControllerUdpPort, "LASER:OFF");
    fence(phone, 5);

    const std::optional<double> idleStart = cpuSeconds(receiver.pid());
    const double idleFrom = monotonicSeconds();
    sleepUntil(idleFrom + kIdleSeconds);
    const std::optional<double> idleEnd = cpuSeconds(receiver.pid());
    const double idleWall = monotonicSeconds() - idleFrom;

    const std::optional<long long> dropsBefore = testing::udpSocketDrops(receiver.pid(), kControllerUdpPort);
    const std::optional<double> loadStart = cpuSeconds(receiver.pid());
    const double from = monotonicSeconds();
    const int moves = loadSeconds * movesPerSecond;
    std::pair<double, double> last{0.5, 0.5};
    char text[64];
    for (int move = 0; move < moves; ++move) {
        sleepUntil(from + static_cast<double>(move) / movesPerSecond);
        last = pathAt(move, movesPerSecond);
        std::snprintf(text, sizeof text, "LASER:%.4f:%.4f", last.first, last.second);
        phone.send(kControllerUdpPort, text);
        if (move % 256 == 0) {
            phone.receive();  // The receiver's state lines, read so that they never pile up.
        }
    }
    const double sendWall = monotonicSeconds() - from;
    const bool allRead = fence(phone, 10);
    const double wall = monotonicSeconds() - from;
    const std::optional<double> loadEnd = cpuSeconds(receiver.pid());
    const std::optional<long long> dropsAfter = testing::udpSocketDrops(receiver.pid(), kControllerUdpPort);

    // The dot's colour shows just right of its white core, once the last frame has been drawn.
    const int x = static_cast<int>(last.first * testing::XvfbServer::kScreenWidth);
    const int y = static_cast<int>(last.second * testing::XvfbServer::kScreenHeight);
    bool dotInPlace = false;
    std::optional<unsigned long> pixel;
    for (int attempt = 0; attempt < 50 && !dotInPlace; ++attempt) {
        usleep(20000);
        pixel = screenPixel(display.displayName(), x + 6, y);
        dotInPlace = pixel && isLaserRed(*pixel);
    }

    if (!idleStart || !idleEnd || !loadStart || !loadEnd || !dropsBefore || !dropsAfter) {
        std::fprintf(stderr, "the receiver's process or socket went away\n");
        return 1;
    }
    const double idleShare = (*idleEnd - *idleStart) / idleWall;
    const double loadCpu = *loadEnd - *loadStart;
    const double loadShare = loadCpu / wall;
    const long long dropped = *dropsAfter - *dropsBefore;
    std::printf("receiver on Xvfb %dx%d without a compositing manager\n", testing::XvfbServer::kScreenWidth,
                testing::XvfbServer::kScreenHeight);
    std::printf("idle:  %.2f s CPU over %.2f s = %5.1f %% of one core\n", *idleEnd - *idleStart, idleWall,
                100 * idleShare);
    std::printf("load:  %d moves in %.2f s (%.0f a second), all read: %s\n", moves, sendWall, moves / sendWall,
                allRead ? "yes" : "no");
    std::printf("load:  %.2f s CPU over %.2f s = %5.1f %% of one core (goal: at most %.0f %%), %.1f us a move\n",
                loadCpu, wall, 100 * loadShare, 100 * kGoalCoreShare, 1e6 * loadCpu / moves);
    std::printf("load / idle: %.1f x\n", idleShare > 0 ? loadShare / idleShare : 0.0);
    std::printf("datagrams dropped by the receiver's socket: %lld (goal: 0)\n", dropped);
    std::printf("dot at the last move (%d, %d): %s (pixel #%06lx)\n", x, y, dotInPlace ? "yes" : "no",
                pixel.value_or(0));
    const bool met = loadShare <= kGoalCoreShare && dropped == 0 && allRead && dotInPlace;
    std::printf("%s\n", met ? "all goals met" : "a goal was missed");
    return met ? 0 : 1;
}

}  // namespace
}  // namespace zovovazi

int main() {
    return zovovazi::run();
}
