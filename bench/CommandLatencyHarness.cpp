// How long a trusted phone's "NEXT" takes to become a key event on the X display, against the round trip of a
// bare UDP echo measured in the same run; and how often the idle receiver wakes up on an X display against
// headless. The receiver is the real program on a private Xvfb; the phone is a socket on 127.0.0.2, and an X
// client listening for XInput 2 raw key presses sees the key. Everything runs in a private network namespace,
// so the receiver's fixed ports meet no other program. For reference the same run also times a minimal relay,
// a process that turns each datagram into an XTest key press and nothing else: what no receiver can beat.
//
//   command_latency_harness [samples (default 200)] [idle seconds (default 60)]
//
// Goals: median latency at most 3 times the echo round trip, 99th percentile at most 5 times; at most 3
// idle wake-ups per second on X, as headless.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/XvfbServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using zovovazi::testing::ChildProcess;
using zovovazi::testing::TemporaryDirectory;
using zovovazi::testing::XvfbServer;

constexpr std::uint16_t kReceiverPort = 49876;
constexpr char kPhoneAddress[] = "127.0.0.2";
constexpr char kPhoneId[] = "bench-phone";
// Long enough for the step's read-back 140 ms after the key to be over before the next command.
constexpr auto kCommandSpacing = std::chrono::milliseconds(250);
constexpr int kWarmUpCommands = 10;
constexpr auto kReplyTimeout = std::chrono::seconds(2);
constexpr auto kSettleTime = std::chrono::seconds(5);

double microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

struct Summary {
    double median = 0;
    double p99 = 0;
};

Summary summarize(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty()) {
        return {};
    }
    const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(values.size()))) - 1;
    return {values[values.size() / 2], values[std::min(rank, values.size() - 1)]};
}

int udpSocket(const char* address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &local.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::perror("udp socket");
        std::exit(1);
    }
    return fd;
}

sockaddr_in endpoint(const char* address, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    return to;
}

void sendText(int fd, const sockaddr_in& to, const std::string& text) {
    ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Every datagram waiting on the socket, as text.
std::vector<std::string> drain(int fd) {
    std::vector<std::string> received;
    char buffer[2048];
    ssize_t length = 0;
    while ((length = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        received.emplace_back(buffer, static_cast<std::size_t>(length));
    }
    return received;
}

bool readable(int fd, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd entry{fd, POLLIN, 0};
    return left > 0 && ::poll(&entry, 1, static_cast<int>(left)) > 0;
}

// A UDP socket on 127.0.0.1 served by a process of its own, as the receiver is one; the process ends with
// the object.
class UdpServerProcess {
  public:
    // serve runs in the new process with the socket and never returns.
    explicit UdpServerProcess(const std::function<void(int fd)>& serve) {
        fd_ = udpSocket("127.0.0.1");
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
        port_ = ntohs(bound.sin_port);
        pid_ = ::fork();
        if (pid_ == 0) {
            serve(fd_);
            std::_Exit(0);
        }
    }
    ~UdpServerProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(fd_);
    }
    UdpServerProcess(const UdpServerProcess&) = delete;
    UdpServerProcess& operator=(const UdpServerProcess&) = delete;
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// A bare UDP echo.
[[noreturn]] void echoDatagrams(int fd) {
    char buffer[2048];
    while (true) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t size =
            ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size > 0) {
            ::sendto(fd, buffer, static_cast<std::size_t>(size), 0, reinterpret_cast<sockaddr*>(&from),
                     fromLength);
        }
    }
}

// The least any program can do with a slide command: the Right key through XTest for each datagram, flushed,
// not synced.
[[noreturn]] void relayDatagramsAsKeys(int fd, const std::string& displayName) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) {
        std::_Exit(1);
    }
    const KeyCode right = XKeysymToKeycode(display, XK_Right);
    char buffer[2048];
    while (true) {
        if (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            XTestFakeKeyEvent(display, right, True, CurrentTime);
            XTestFakeKeyEvent(display, right, False, CurrentTime);
            XFlush(display);
        }
    }
}

// The desktop as the receiver sees it, and the user's view of the keys: a window of another program with a
// deck in front, and XInput 2 raw key presses of every master device.
class Desktop {
  public:
    explicit Desktop(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {
        if (display_ == nullptr) {
            std::fprintf(stderr, "cannot open %s\n", displayName.c_str());
            std::exit(1);
        }
        int eventBase = 0;
        int errorBase = 0;
        int major = 2;
        int minor = 2;
        if (!XQueryExtension(display_, "XInputExtension", &opcode_, &eventBase, &errorBase) ||
            XIQueryVersion(display_, &major, &minor) != Success) {
            std::fprintf(stderr, "no XInput 2.2\n");
            std::exit(1);
        }
        const Window root = DefaultRootWindow(display_);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        XISelectEvents(display_, root, &mask, 1);

        const Window deck = XCreateSimpleWindow(display_, root, 0, 0, 800, 600, 0, 0, 0);
        const std::string title = "Review - Google Slides";
        XChangeProperty(display_, deck, XInternAtom(display_, "_NET_WM_NAME", False),
                        XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        const std::string wmClass("firefox\0Firefox\0", 16);
        XChangeProperty(display_, deck, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(wmClass.data()),
                        static_cast<int>(wmClass.size()));
        const unsigned long pid = static_cast<unsigned long>(::getpid());
        XChangeProperty(display_, deck, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        const unsigned long active = deck;
        XChangeProperty(display_, root, XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&active), 1);
        XSync(display_, False);
    }
    ~Desktop() { XCloseDisplay(display_); }

    // Waits for the next raw key press; the time it was read, or none at the deadline.
    std::optional<Clock::time_point> awaitKeyPress(Clock::time_point deadline) {
        while (true) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == GenericEvent && event.xcookie.extension == opcode_ &&
                    event.xcookie.evtype == XI_RawKeyPress) {
                    return Clock::now();
                }
            }
            if (!readable(ConnectionNumber(display_), deadline)) {
                return std::nullopt;
            }
        }
    }

    void forgetEvents() {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }

  private:
    Display* display_;
    int opcode_ = 0;
};

std::unique_ptr<ChildProcess> startReceiver(const std::string& configDirectory,
                                            const std::string& displayName) {
    return std::make_unique<ChildProcess>(
        ZOVOVAZI_RECEIVER_EXECUTABLE, std::vector<std::string>{}, ChildProcess::Output::discard,
        std::vector<std::pair<std::string, std::string>>{{"DISPLAY", displayName},
                                                         {"XDG_CONFIG_HOME", configDirectory},
                                                         {"HOME", configDirectory},
                                                         {"QT_NO_GLIB", "1"}},
        SIGTERM);
}

// Context switches of every thread of the process so far.
long contextSwitches(pid_t pid) {
    long total = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
                if (line.rfind(key, 0) == 0) {
                    total += std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
                }
            }
        }
    }
    return total;
}

double idleWakeUpsPerSecond(const std::string& configDirectory, const std::string& displayName, int seconds) {
    const auto receiver = startReceiver(configDirectory, displayName);
    std::this_thread::sleep_for(kSettleTime);
    const long before = contextSwitches(receiver->pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long after = contextSwitches(receiver->pid());
    receiver->terminate(2000);
    return static_cast<double>(after - before) / seconds;
}

int argument(int argc, char** argv, int index, int fallback) {
    int value = fallback;
    if (argc > index) {
        const std::string_view text = argv[index];
        std::from_chars(text.data(), text.data() + text.size(), value);
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("ZOVOVAZI_PRIVATE_NETWORK") == nullptr &&
        std::getenv("ZOVOVAZI_PRIVATE_NETWORK_UNAVAILABLE") == nullptr) {
        std::vector<char*> arguments{const_cast<char*>(ZOVOVAZI_PRIVATE_NETWORK_LAUNCHER), argv[0]};
        for (int i = 1; i < argc; ++i) {
            arguments.push_back(argv[i]);
        }
        arguments.push_back(nullptr);
        ::execv(ZOVOVAZI_PRIVATE_NETWORK_LAUNCHER, arguments.data());
        std::perror("private network");
        return 1;
    }
    if (const char* reason = std::getenv("ZOVOVAZI_PRIVATE_NETWORK_UNAVAILABLE")) {
        std::fprintf(stderr, "%s; the receiver's port must be free\n", reason);
    }
    const int samples = argument(argc, argv, 1, 200);
    const int idleSeconds = argument(argc, argv, 2, 60);

    XvfbServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    TemporaryDirectory config;
    std::filesystem::create_directories(std::filesystem::path(config.path()) / "zovovazi");
    std::ofstream(std::filesystem::path(config.path()) / "zovovazi" / "net.zovovazi.mac.json")
        << R"({"zovovazi.alwaysTrustedDevices": {")" << kPhoneId << R"(": "Bench Phone"}})";

    Desktop desktop(server.displayName());
    const UdpServerProcess echo(echoDatagrams);
    const UdpServerProcess relay([&](int fd) { relayDatagramsAsKeys(fd, server.displayName()); });
    const int phone = udpSocket(kPhoneAddress);
    const int echoClient = udpSocket(kPhoneAddress);
    const sockaddr_in receiverEndpoint = endpoint("127.0.0.1", kReceiverPort);
    const sockaddr_in echoEndpoint = endpoint("127.0.0.1", echo.port());
    const sockaddr_in relayEndpoint = endpoint("127.0.0.1", relay.port());

    {
        const auto receiver = startReceiver(config.path(), server.displayName());
        // The receiver answers the handshake once it listens.
        bool admitted = false;
        for (int attempt = 0; attempt < 100 && !admitted; ++attempt) {
            sendText(phone, receiverEndpoint, std::string("HELLO:") + kPhoneId + ":Bench Phone");
            const auto deadline = Clock::now() + std::chrono::milliseconds(200);
            while (!admitted && readable(phone, deadline)) {
                for (const std::string& line : drain(phone)) {
                    admitted = admitted || line == "AUTH:OK";
                }
            }
        }
        if (!admitted) {
            std::fprintf(stderr, "the receiver did not admit the phone\n");
            return 1;
        }

        // From sendto of "NEXT" to the raw key press; none when no key came.
        const auto timeKey = [&](const sockaddr_in& to) -> std::optional<double> {
            std::this_thread::sleep_for(kCommandSpacing);
            drain(phone);
            desktop.forgetEvents();
            const Clock::time_point sent = Clock::now();
            sendText(phone, to, "NEXT");
            const std::optional<Clock::time_point> pressed = desktop.awaitKeyPress(sent + kReplyTimeout);
            return pressed ? std::optional<double>(microseconds(*pressed - sent)) : std::nullopt;
        };
        std::vector<double> commandLatencies;
        std::vector<double> relayLatencies;
        std::vector<double> echoRoundTrips;
        for (int i = 0; i < kWarmUpCommands + samples; ++i) {
            std::this_thread::sleep_for(kCommandSpacing);
            const Clock::time_point echoSent = Clock::now();
            sendText(echoClient, echoEndpoint, "NEXT");
            if (!readable(echoClient, echoSent + kReplyTimeout)) {
                std::fprintf(stderr, "no echo\n");
                return 1;
            }
            const Clock::time_point echoed = Clock::now();
            drain(echoClient);

            const std::optional<double> command = timeKey(receiverEndpoint);
            const std::optional<double> relayed = timeKey(relayEndpoint);
            if (!command || !relayed) {
                std::fprintf(stderr, "no key for NEXT %d (%s)\n", i, command ? "relay" : "receiver");
                return 1;
            }
            if (i >= kWarmUpCommands) {
                echoRoundTrips.push_back(microseconds(echoed - echoSent));
                commandLatencies.push_back(*command);
                relayLatencies.push_back(*relayed);
            }
        }
        const Summary command = summarize(commandLatencies);
        const Summary minimal = summarize(relayLatencies);
        const Summary bare = summarize(echoRoundTrips);
        std::printf("NEXT to X key event (%d samples): median %.1f us, 99th percentile %.1f us\n", samples,
                    command.median, command.p99);
        std::printf("bare UDP echo round trip:          median %.1f us, 99th percentile %.1f us\n",
                    bare.median, bare.p99);
        std::printf("ratio: median %.2f (goal <= 3), 99th percentile %.2f (goal <= 5)\n",
                    command.median / bare.median, command.p99 / bare.p99);
        std::printf(
            "minimal relay to X key event:      median %.1f us, 99th percentile %.1f us "
            "(ratio to the echo: median %.2f, 99th percentile %.2f)\n",
            minimal.median, minimal.p99, minimal.median / bare.median, minimal.p99 / bare.p99);
        std::fflush(stdout);
        receiver->terminate(2000);
    }

    const double onX = idleWakeUpsPerSecond(config.path(), server.displayName(), idleSeconds);
    const double headless = idleWakeUpsPerSecond(config.path(), "", idleSeconds);
    std::printf(
        "idle wake-ups per second over %d s: on X %.2f, headless %.2f, ratio %.2f (goal <= 3 per second)\n",
        idleSeconds, onX, headless, headless > 0 ? onX / headless : 0.0);
    ::close(phone);
    ::close(echoClient);
    return 0;
}
