// The controller link under a LAN flood: the receiver on a Qt main loop (offscreen), with the real clock,
// main queue, settings file, address changes and approval prompts, takes 100,000 datagrams a second for 10 s
// from 240 loopback addresses (random bytes of any length up to 9,000, lines that look like commands, and
// announcements of fresh device ids) while a trusted phone sends a keep-alive every 50 ms. The phone's
// probes are measured before the flood (the baseline) and during it, in the same run.
//
// Goals: no crash; the resident memory after the flood within 5 MB of before; at least 95 % of the phone's
// probes answered, each within 50 ms; at most 8 prompts open at once. Prints the figures and the ratios to
// the baseline, and exits non-zero when a goal is missed.
//
// Usage: link_flood_harness [flood seconds] [datagrams per second]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/NumberParsing.h"
#include "platform/UniqueFd.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/NetlinkInterfaceChanges.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/ThreadWorkQueues.h"
#include "platform/qt/QtMainQueue.h"
#include "receiver/qt/QtApprovalPromptPresenter.h"
#include "tests/support/ReceiverHarness.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/UdpSocketDrops.h"

namespace {

using namespace zovovazi;
using Steady = std::chrono::steady_clock;

constexpr int kFloodAddresses = 240;
constexpr int kSenderThreads = 2;
constexpr std::size_t kMaxRandomBytes = 9000;
constexpr double kBaselineSeconds = 5.0;
constexpr double kSettleSeconds = 3.0;
constexpr auto kProbeInterval = std::chrono::milliseconds(50);
constexpr auto kProbeDeadline = std::chrono::milliseconds(50);
// Probes rotate over this many sockets of the phone, so that an echo names its probe: a socket has one
// probe out per second.
constexpr int kProbeSockets = 20;
constexpr auto kProbeGiveUp = std::chrono::milliseconds(1000);
constexpr double kMaxRssGrowthKiB = 5 * 1024;
constexpr double kMinAnsweredShare = 0.95;
constexpr const char* kPhoneAddress = "127.0.0.2";
constexpr const char* kPhoneId = "phone-bench";

UniqueFd udpSocket(const std::string& address) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (!fd.isOpen() || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return {};
    }
    return fd;
}

sockaddr_in receiverAddress(std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return to;
}

void sendTo(int fd, std::string_view bytes, const sockaddr_in& to) {
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// CPU seconds the thread has used in user space and in the kernel, from /proc.
struct CpuTimes {
    double user = 0;
    double system = 0;
    double total() const { return user + system; }
    CpuTimes operator-(const CpuTimes& earlier) const {
        return {user - earlier.user, system - earlier.system};
    }
};

CpuTimes threadCpuTimes(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses: utime and stime are the 12th and 13th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    CpuTimes times;
    const auto ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (int index = 0; fields >> field && index < 13; ++index) {
        if (index == 11) {
            times.user = std::strtod(field.c_str(), nullptr) / ticksPerSecond;
        } else if (index == 12) {
            times.system = std::strtod(field.c_str(), nullptr) / ticksPerSecond;
        }
    }
    return times;
}

// How much of the last 10 s some task waited for a CPU on this machine, in percent (the share of contention
// that the figures were measured under); negative when the kernel does not tell.
double cpuPressure() {
    std::ifstream pressure("/proc/pressure/cpu");
    std::string word;
    while (pressure >> word) {
        if (word.starts_with("avg10=")) {
            return std::strtod(word.c_str() + 6, nullptr);
        }
    }
    return -1;
}

double residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::strtod(line.c_str() + 6, nullptr);
        }
    }
    return 0;
}

// Counts the prompts the receiver opens and how many are open at once.
class CountingPromptPresenter final : public ApprovalPromptPresenter {
  public:
    explicit CountingPromptPresenter(ApprovalPromptPresenter& real) : real_(real) {}

    std::unique_ptr<ApprovalPrompt> present(const std::string& deviceId, const std::string& deviceName,
                                            ApprovalChoiceHandler onChoice) override {
        std::unique_ptr<ApprovalPrompt> prompt = real_.present(deviceId, deviceName, std::move(onChoice));
        if (!prompt) {
            return prompt;
        }
        ++opened;
        mostOpen = std::max(mostOpen.load(), ++open);
        return std::make_unique<Counted>(std::move(prompt), *this);
    }

    std::atomic<int> opened{0};
    std::atomic<int> open{0};
    std::atomic<int> mostOpen{0};

  private:
    class Counted final : public ApprovalPrompt {
      public:
        Counted(std::unique_ptr<ApprovalPrompt> prompt, CountingPromptPresenter& owner)
            : prompt_(std::move(prompt)), owner_(owner) {}
        ~Counted() override { leave(); }
        bool isVisible() const override { return prompt_->isVisible(); }
        void close() override {
            prompt_->close();
            leave();
        }
        void replaceContent(const std::string& deviceName, ApprovalChoiceHandler onChoice) override {
            prompt_->replaceContent(deviceName, std::move(onChoice));
        }

      private:
        void leave() {
            if (counted_) {
                counted_ = false;
                --owner_.open;
            }
        }
        std::unique_ptr<ApprovalPrompt> prompt_;
        CountingPromptPresenter& owner_;
        bool counted_ = true;
    };

    ApprovalPromptPresenter& real_;
};

// A small, fast generator for the flood's contents.
class Xorshift {
  public:
    explicit Xorshift(std::uint64_t seed) : state_(seed | 1) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

  private:
    std::uint64_t state_;
};

constexpr std::array<std::string_view, 12> kCommandLines = {
    "NEXT",      "PREV",   "SYNC",       "BLACKOUT",      "LASER:0.42:0.17", "LASER:0.9:0.1:SPOT",
    "SCROLL:40", "ZOOM:1", "APP:CLOSED", "TRANSPORT:BLE", "ZOVOVAZI:WHOIS",  "LASER:COLOR:GREEN"};

// One flood datagram into the buffer: random bytes, a command line or an announcement of a fresh id.
std::string_view floodDatagram(Xorshift& random, std::string& buffer, std::uint64_t& freshIds, int thread) {
    switch (random.next() % 3) {
        case 0: {
            buffer.resize(1 + random.next() % kMaxRandomBytes);
            for (std::size_t i = 0; i < buffer.size(); i += 8) {
                const std::uint64_t word = random.next();
                std::memcpy(buffer.data() + i, &word, std::min<std::size_t>(8, buffer.size() - i));
            }
            return buffer;
        }
        case 1:
            return kCommandLines[random.next() % kCommandLines.size()];
        default: {
            const std::string id = "flood-" + std::to_string(thread) + "-" + std::to_string(freshIds++);
            buffer = (random.next() % 2 == 0 ? "HELLO:" : "ZOVOVAZI:DISCOVER:") + id + ":Flood " + id;
            return buffer;
        }
    }
}

struct ProbeResults {
    std::vector<double> latenciesMs;  // of the answered probes
    int sent = 0;
};

// The trusted phone's keep-alives, one every 50 ms from the rotating sockets, until stop.
ProbeResults probePhone(const std::vector<UniqueFd>& sockets, const sockaddr_in& to,
                        const std::atomic<bool>& stop) {
    ProbeResults results;
    std::vector<std::optional<Steady::time_point>> outstanding(sockets.size());
    std::vector<pollfd> fds;
    for (const UniqueFd& socket : sockets) {
        fds.push_back(pollfd{socket.get(), POLLIN, 0});
    }
    auto nextSend = Steady::now();
    std::size_t next = 0;
    while (!stop) {
        const auto now = Steady::now();
        if (now >= nextSend) {
            outstanding[next] = now;
            sendTo(sockets[next].get(), " ", to);
            ++results.sent;
            next = (next + 1) % sockets.size();
            nextSend += kProbeInterval;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextSend - Steady::now());
        ::poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(0, wait.count())));
        for (std::size_t i = 0; i < fds.size(); ++i) {
            char byte = 0;
            while (::recv(fds[i].fd, &byte, 1, 0) == 1) {
                if (byte == '.' && outstanding[i] && Steady::now() - *outstanding[i] < kProbeGiveUp) {
                    results.latenciesMs.push_back(
                        std::chrono::duration<double, std::milli>(Steady::now() - *outstanding[i]).count());
                    outstanding[i].reset();
                }
            }
        }
    }
    return results;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::ranges::sort(values);
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

double answeredWithin(const ProbeResults& results, double ms) {
    const auto inTime =
        std::ranges::count_if(results.latenciesMs, [ms](double latency) { return latency <= ms; });
    return results.sent == 0 ? 0 : static_cast<double>(inTime) / results.sent;
}

}  // namespace

int main(int argc, char** argv) {
    const double floodSeconds = argc > 1 ? numbers::parseFiniteDouble(argv[1]).value_or(10.0) : 10.0;
    const double ratePerSecond = argc > 2 ? numbers::parseFiniteDouble(argv[2]).value_or(100000.0) : 100000.0;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    const testing::TemporaryDirectory home;
    JsonFileUserDefaults settings(std::filesystem::path(home.path()) / "zovovazi" / "net.zovovazi.mac.json");
    SystemClock clock;
    QtMainQueue mainQueue;
    ThreadWorkQueues workQueues;
    NetlinkInterfaceChanges networkChanges(mainQueue);
    QtApprovalPromptPresenter qtPrompts(mainQueue, [] {});
    CountingPromptPresenter prompts(qtPrompts);
    testing::ReceiverHarness harness;
    harness.clockService = &clock;
    harness.mainQueueService = &mainQueue;
    harness.workQueueService = &workQueues;
    harness.defaultsService = &settings;
    harness.interfaceChangeService = &networkChanges;
    harness.approvalPromptService = &prompts;
    MacBluetoothReceiver& receiver = harness.start();
    receiver.approvalStore().setDecisionDirect(kPhoneId, "Bench Phone", MacApprovalUserChoice::always);
    // The first panel loads what Qt needs for widgets (style, fonts), as the application's menu has done by
    // the time a flood comes: one is shown and dismissed before the first measurement.
    qtPrompts.present("warm-up", "Warm-up", [](MacApprovalUserChoice) {});
    const sockaddr_in to = receiverAddress(receiver.udpLocalPort());

    // Everything the flood and the phone need is made before the first measurement of memory.
    std::vector<UniqueFd> phone;
    for (int i = 0; i < kProbeSockets; ++i) {
        phone.push_back(udpSocket(kPhoneAddress));
    }
    std::vector<UniqueFd> flooders;
    for (int i = 0; i < kFloodAddresses; ++i) {
        flooders.push_back(udpSocket("127.0.1." + std::to_string(1 + i)));
    }
    if (receiver.udpLocalPort() == 0 || std::ranges::any_of(phone, [](auto& fd) { return !fd.isOpen(); }) ||
        std::ranges::any_of(flooders, [](auto& fd) { return !fd.isOpen(); })) {
        std::fprintf(stderr, "cannot open the sockets\n");
        return 1;
    }

    const pid_t mainThread = ::gettid();
    int status = 0;
    std::thread control([&] {
        const auto seconds = [](double s) { return std::chrono::duration<double>(s); };
        // The phone says who it is and is admitted.
        sendTo(phone[0].get(), std::string("HELLO:") + kPhoneId + ":Bench Phone", to);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        std::atomic<bool> stopProbes{false};
        ProbeResults baseline;
        std::thread baselineProbes([&] { baseline = probePhone(phone, to, stopProbes); });
        std::this_thread::sleep_for(seconds(kBaselineSeconds));
        stopProbes = true;
        baselineProbes.join();
        const double rssBefore = residentKiB();

        std::atomic<bool> stopFlood{false};
        std::atomic<std::uint64_t> floodSent{0};
        std::vector<std::thread> senders;
        for (int t = 0; t < kSenderThreads; ++t) {
            senders.emplace_back([&, t] {
                Xorshift random(0x9E3779B97F4A7C15ULL * (t + 1));
                std::string buffer;
                std::uint64_t freshIds = 0;
                const double share = ratePerSecond / kSenderThreads;
                const auto start = Steady::now();
                std::uint64_t sent = 0;
                std::size_t socket = static_cast<std::size_t>(t);
                while (!stopFlood) {
                    const double due = share * std::chrono::duration<double>(Steady::now() - start).count();
                    while (static_cast<double>(sent) < due) {
                        sendTo(flooders[socket].get(), floodDatagram(random, buffer, freshIds, t), to);
                        socket = (socket + kSenderThreads) % flooders.size();
                        ++sent;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                floodSent += sent;
            });
        }
        const CpuTimes cpuBefore = threadCpuTimes(mainThread);
        const long long dropsBefore = testing::udpSocketDrops(::getpid(), receiver.udpLocalPort()).value_or(0);
        ProbeResults flood;
        stopProbes = false;
        std::thread floodProbes([&] { flood = probePhone(phone, to, stopProbes); });
        std::this_thread::sleep_for(seconds(floodSeconds));
        stopFlood = true;
        for (std::thread& sender : senders) {
            sender.join();
        }
        stopProbes = true;
        floodProbes.join();
        const CpuTimes floodCpu = threadCpuTimes(mainThread) - cpuBefore;
        const auto dropped = static_cast<std::uint64_t>(
            testing::udpSocketDrops(::getpid(), receiver.udpLocalPort()).value_or(0) - dropsBefore);
        std::this_thread::sleep_for(seconds(kSettleSeconds));
        const double rssAfter = residentKiB();

        // Still there: a last keep-alive is answered.
        stopProbes = false;
        ProbeResults after;
        std::thread afterProbes([&] { after = probePhone(phone, to, stopProbes); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stopProbes = true;
        afterProbes.join();

        const double baseP50 = percentile(baseline.latenciesMs, 0.5);
        const double baseP99 = percentile(baseline.latenciesMs, 0.99);
        const double floodP50 = percentile(flood.latenciesMs, 0.5);
        const double floodP99 = percentile(flood.latenciesMs, 0.99);
        const double share =
            answeredWithin(flood, std::chrono::duration<double, std::milli>(kProbeDeadline).count());
        std::printf("flood: %llu datagrams in %.1f s (%.0f a second) from %d addresses\n",
                    static_cast<unsigned long long>(floodSent.load()), floodSeconds,
                    static_cast<double>(floodSent.load()) / floodSeconds, kFloodAddresses);
        std::printf(
            "phone probes, baseline: %d sent, %.1f %% answered within 50 ms, median %.3f ms, p99 %.3f ms\n",
            baseline.sent, 100 * answeredWithin(baseline, 50), baseP50, baseP99);
        std::printf(
            "phone probes, flood:    %d sent, %.1f %% answered within 50 ms, median %.3f ms, p99 %.3f ms, "
            "max %.3f ms\n",
            flood.sent, 100 * share, floodP50, floodP99, percentile(flood.latenciesMs, 1.0));
        std::printf("ratio flood / baseline: median %.1f, p99 %.1f\n", baseP50 > 0 ? floodP50 / baseP50 : 0,
                    baseP99 > 0 ? floodP99 / baseP99 : 0);
        const std::uint64_t taken = floodSent.load() > dropped ? floodSent.load() - dropped : 0;
        std::printf("kernel: %llu datagrams dropped for a full receive buffer (%.1f %%)\n",
                    static_cast<unsigned long long>(dropped),
                    floodSent.load() == 0 ? 0.0 : 100.0 * static_cast<double>(dropped) /
                                                      static_cast<double>(floodSent.load()));
        std::printf(
            "receiver's main thread: %.2f s of CPU in the %.1f s of the flood (%.0f %%; user %.2f s, kernel "
            "%.2f s), %.2f us per datagram taken\n",
            floodCpu.total(), floodSeconds, 100 * floodCpu.total() / floodSeconds, floodCpu.user,
            floodCpu.system, taken == 0 ? 0.0 : 1e6 * floodCpu.total() / static_cast<double>(taken));
        std::printf("machine: %ld processors, %.0f %% of the last 10 s with tasks waiting for one\n",
                    ::sysconf(_SC_NPROCESSORS_ONLN), cpuPressure());
        std::printf("resident memory: %.0f KiB before, %.0f KiB after, %+.0f KiB\n", rssBefore, rssAfter,
                    rssAfter - rssBefore);
        std::printf("prompts: %d opened, at most %d open at once\n", prompts.opened.load(),
                    prompts.mostOpen.load());
        std::printf("after the flood: %zu of %d probes answered\n", after.latenciesMs.size(), after.sent);

        const bool met = share >= kMinAnsweredShare && rssAfter - rssBefore <= kMaxRssGrowthKiB &&
                         prompts.mostOpen.load() <= 8 && !after.latenciesMs.empty();
        std::printf("goals %s\n", met ? "met" : "MISSED");
        status = met ? 0 : 1;
        mainQueue.post([] { QApplication::quit(); });
    });
    QApplication::exec();
    control.join();
    return status;
}
