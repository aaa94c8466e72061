// The Avahi publisher against real Avahi daemons on private system buses, on the loopback interface of a
// network namespace of the test's own; what the daemons announce is read back with avahi-browse.
#include "platform/linux/AvahiDnsServicePublisher.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateNetworkTest.h"

namespace zovovazi {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

// Generous limits for a loaded machine; every wait ends as soon as what it waits for happens.
constexpr int kStartTimeoutMilliseconds = 20000;
constexpr int kAnnounceTimeoutMilliseconds = 20000;

// A system bus that lets the daemon own its name and every peer talk to every other.
constexpr std::string_view kBusConfig = R"(<busconfig>
  <type>system</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="org.freedesktop.Avahi"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// The daemon serves the loopback interface alone and announces nothing of its own but, where asked to, its
// address.
constexpr std::string_view kAvahiConfig = R"([server]
host-name=@HOST@
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=@ADDRESSES@
publish-hinfo=no
publish-workstation=no
publish-domain=no
publish-aaaa-on-ipv4=no
[reflector]
enable-reflector=no
)";

std::string replaced(std::string_view text, std::string_view placeholder, std::string_view value) {
    std::string result(text);
    result.replace(result.find(placeholder), placeholder.size(), value);
    return result;
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// avahi-browse --parsable writes names with DNS escapes (\032 for a space, \\ for a backslash) and TXT
// strings in double quotes with the same escapes.
std::string unescape(std::string_view text) {
    const auto isDigit = [&text](std::size_t i) {
        return i < text.size() && text[i] >= '0' && text[i] <= '9';
    };
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            result.push_back(text[i]);
        } else if (isDigit(i + 1) && isDigit(i + 2) && isDigit(i + 3)) {
            result.push_back(static_cast<char>((text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 +
                                               (text[i + 3] - '0')));
            i += 3;
        } else {
            result.push_back(text[++i]);
        }
    }
    return result;
}

std::vector<std::string> parseTxt(std::string_view field) {
    std::vector<std::string> strings;
    std::size_t start = 0;
    while ((start = field.find('"', start)) != std::string_view::npos) {
        std::size_t end = start + 1;
        while (end < field.size() && field[end] != '"') {
            end += field[end] == '\\' ? 2 : 1;
        }
        strings.push_back(unescape(field.substr(start + 1, end - start - 1)));
        start = end + 1;
    }
    // avahi-browse lists a record's TXT strings last first.
    std::reverse(strings.begin(), strings.end());
    return strings;
}

struct BrowseEvent {
    char kind = 0;  // '+' found, '=' resolved, '-' removed.
    std::string name;
    std::string type;
    std::string domain;
    std::string port;
    std::vector<std::string> txt;
};

// "=;lo;IPv4;name;type;domain;host;address;port;txt" and "+;lo;IPv4;name;type;domain" (or "-").
std::optional<BrowseEvent> parseBrowseLine(std::string_view line) {
    std::vector<std::string_view> fields;
    while (fields.size() < 9) {
        const std::size_t separator = line.find(';');
        if (separator == std::string_view::npos) {
            break;
        }
        fields.push_back(line.substr(0, separator));
        line.remove_prefix(separator + 1);
    }
    fields.push_back(line);  // The TXT field may itself contain separators.
    if (fields.size() < 6 || fields[0].size() != 1) {
        return std::nullopt;
    }
    BrowseEvent event{
        fields[0][0], unescape(fields[3]), std::string(fields[4]), std::string(fields[5]), {}, {}};
    if (event.kind == '=' && fields.size() == 10) {
        event.port = fields[8];
        event.txt = parseTxt(fields[9]);
    }
    return event;
}

// A system bus with an Avahi daemon on it, run from a directory of their own. A rival responder stands for
// another computer on the network: it keeps its daemon's run directory apart and announces no address, so
// that its host name and address records do not conflict with the main one's.
class Responder {
  public:
    enum class Kind { main, rival };

    Responder(fs::path directory, Kind kind) : directory_(std::move(directory)), kind_(kind) {
        fs::create_directories(directory_);
        const std::string socket = (directory_ / "system_bus_socket").string();
        busAddress_ = "unix:path=" + socket;
        std::ofstream(directory_ / "bus.conf") << replaced(kBusConfig, "@SOCKET@", socket);
        std::ofstream(directory_ / "avahi-daemon.conf")
            << replaced(replaced(kAvahiConfig, "@HOST@", kind == Kind::main ? "zovovazi-test" : "rival"),
                        "@ADDRESSES@", kind == Kind::main ? "yes" : "no");
    }

    const std::string& busAddress() const { return busAddress_; }
    // What the daemon wrote while it started.
    const std::string& daemonOutput() const { return daemonOutput_; }

    ::testing::AssertionResult startBus() {
        bus_.emplace("/usr/bin/dbus-daemon",
                     std::vector<std::string>{"--nofork", "--nopidfile", "--print-address=1",
                                              "--config-file=" + (directory_ / "bus.conf").string()},
                     ChildProcess::Output::pipe);
        const std::optional<std::string> address = bus_->readLine(kStartTimeoutMilliseconds);
        if (!address || !address->starts_with("unix:")) {
            return ::testing::AssertionFailure() << "dbus-daemon did not start";
        }
        return ::testing::AssertionSuccess();
    }

    // Starts the daemon and waits until it reports that it runs.
    ::testing::AssertionResult startDaemon() {
        std::vector<std::string> arguments = {"--file=" + (directory_ / "avahi-daemon.conf").string(),
                                              "--no-drop-root", "--no-chroot", "--no-rlimits"};
        std::string program = "/usr/sbin/avahi-daemon";
        if (kind_ == Kind::rival) {
            // A daemon refuses to start while another one's pid file is in /run/avahi-daemon: the rival gets
            // a directory of its own there, and still sees the test's files in the rest of /run.
            arguments.insert(
                arguments.begin(),
                {"--mount", "/bin/sh", "-c",
                 "mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon && exec \"$@\"", "sh",
                 program});
            program = "/usr/bin/unshare";
        }
        daemon_.emplace(program, arguments, ChildProcess::Output::pipeWithErrors, environment());
        daemonOutput_.clear();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMilliseconds);
        while (const std::optional<std::string> line = daemon_->readLine(millisecondsUntil(deadline))) {
            daemonOutput_ += *line + "\n";
            if (line->starts_with("Server startup complete.")) {
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "avahi-daemon did not start:\n" << daemonOutput_;
    }

    void killDaemon() { daemon_.reset(); }
    // The daemon leaves with its bus.
    void killBusAndDaemon() {
        bus_.reset();
        daemon_.reset();
    }

    // An Avahi command-line client on this responder's bus.
    ChildProcess startClient(const std::string& program, const std::vector<std::string>& arguments,
                             ChildProcess::Output output) const {
        return ChildProcess(program, arguments, output, environment());
    }

  private:
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"DBUS_SYSTEM_BUS_ADDRESS", busAddress_}};
    }

    fs::path directory_;
    Kind kind_;
    std::string busAddress_;
    std::string daemonOutput_;
    std::optional<ChildProcess> bus_;
    std::optional<ChildProcess> daemon_;  // Declared last: ends before its bus.
};

// A running avahi-browse that resolves every service of the receiver's type.
class Browser {
  public:
    explicit Browser(const Responder& responder)
        : process_(responder.startClient("/usr/bin/avahi-browse",
                                         {"--resolve", "--parsable", "--no-db-lookup", "_zovovazi._udp"},
                                         ChildProcess::Output::pipe)) {}

    // The first event of the kind for the name, seen before or arriving now.
    std::optional<BrowseEvent> waitFor(char kind, std::string_view name) {
        const auto matches = [&](const BrowseEvent& event) {
            return event.kind == kind && event.name == name;
        };
        if (const auto seen = std::find_if(events_.begin(), events_.end(), matches); seen != events_.end()) {
            return *seen;
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnnounceTimeoutMilliseconds);
        while (const std::optional<std::string> line = process_.readLine(millisecondsUntil(deadline))) {
            if (std::optional<BrowseEvent> event = parseBrowseLine(*line)) {
                events_.push_back(*event);
                if (matches(*event)) {
                    return event;
                }
            }
        }
        return std::nullopt;
    }

  private:
    ChildProcess process_;
    std::vector<BrowseEvent> events_;
};

DnsServiceRecord receiverRecord(std::string name = "Zovovazi-a1b2c3", std::uint16_t port = 49876) {
    return {"local.",
            "_zovovazi._udp.",
            std::move(name),
            port,
            {{"id", "a1b2c3"},
             {"name", "Anna's Café; \"Mac\""},
             {"ip", "192.0.2.7"},
             {"plat", "MAC"},
             {"proto", "1"}},
            false};
}

class AvahiDnsServicePublisherTest : public testing::PrivateNetworkTest {
  protected:
    void SetUp() override {
        PrivateNetworkTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The same place for every test, as libdbus reads the bus address once per process; the directory
        // is private to the namespaces the test runs in.
        directory_ = fs::temp_directory_path() / "zovovazi-avahi";
        fs::remove_all(directory_);
        responder_.emplace(directory_ / "main", Responder::Kind::main);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", responder_->busAddress().c_str(), 1);  // The publisher's bus.
        ASSERT_TRUE(responder_->startBus());
        ASSERT_TRUE(responder_->startDaemon());
    }

    void TearDown() override {
        responder_.reset();
        if (!directory_.empty()) {
            fs::remove_all(directory_);
        }
    }

    // Waits until the browser resolves the name as the receiver's record on the port.
    ::testing::AssertionResult resolvesReceiverRecord(Browser& browser, std::string_view name,
                                                      std::string_view port = "49876") {
        const std::optional<BrowseEvent> event = browser.waitFor('=', name);
        if (!event) {
            return ::testing::AssertionFailure() << name << " was not resolved\n"
                                                 << responder_->daemonOutput();
        }
        const std::vector<std::string> txt = {"id=a1b2c3", "name=Anna's Café; \"Mac\"", "ip=192.0.2.7",
                                              "plat=MAC", "proto=1"};
        if (event->type != "_zovovazi._udp" || event->domain != "local" || event->port != port ||
            event->txt != txt) {
            ::testing::AssertionResult failure = ::testing::AssertionFailure();
            failure << name << " resolved as type " << event->type << ", domain " << event->domain
                    << ", port " << event->port << ", TXT";
            for (const std::string& entry : event->txt) {
                failure << " \"" << entry << "\"";
            }
            return failure;
        }
        return ::testing::AssertionSuccess();
    }

    // The names of the services the daemon knows now (avahi-browse --terminate).
    std::vector<std::string> resolvedNames() {
        ChildProcess browser = responder_->startClient(
            "/usr/bin/avahi-browse",
            {"--resolve", "--parsable", "--no-db-lookup", "--terminate", "_zovovazi._udp"},
            ChildProcess::Output::pipe);
        std::vector<std::string> names;
        while (const std::optional<std::string> line = browser.readLine(kAnnounceTimeoutMilliseconds)) {
            if (std::optional<BrowseEvent> event = parseBrowseLine(*line); event && event->kind == '=') {
                names.push_back(event->name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path directory_;
    std::optional<Responder> responder_;
};

TEST_F(AvahiDnsServicePublisherTest, AnnouncesNameTypePortAndTxtInOrder) {
    Browser browser(*responder_);
    AvahiDnsServicePublisher publisher;
    const auto registration = publisher.publish(receiverRecord());

    EXPECT_TRUE(resolvesReceiverRecord(browser, "Zovovazi-a1b2c3"));
}

TEST_F(AvahiDnsServicePublisherTest, DestroyingTheRegistrationOrThePublisherWithdrawsTheRecord) {
    Browser browser(*responder_);
    auto publisher = std::make_unique<AvahiDnsServicePublisher>();
    auto first = publisher->publish(receiverRecord("Zovovazi-first"));
    auto second = publisher->publish(receiverRecord("Zovovazi-second"));
    ASSERT_TRUE(resolvesReceiverRecord(browser, "Zovovazi-first"));
    ASSERT_TRUE(resolvesReceiverRecord(browser, "Zovovazi-second"));

    first.reset();
    EXPECT_TRUE(browser.waitFor('-', "Zovovazi-first"));
    publisher.reset();
    EXPECT_TRUE(browser.waitFor('-', "Zovovazi-second"));
    second.reset();  // Outliving its publisher is harmless.
    EXPECT_EQ(resolvedNames(), std::vector<std::string>{});
}

TEST_F(AvahiDnsServicePublisherTest, ANameTakenOnThisHostGetsTheAlternativeName) {
    Browser browser(*responder_);
    AvahiDnsServicePublisher publisher;
    const auto first = publisher.publish(receiverRecord());
    // The same announcement twice would not conflict.
    const auto second = publisher.publish(receiverRecord("Zovovazi-a1b2c3", 49875));

    EXPECT_TRUE(resolvesReceiverRecord(browser, "Zovovazi-a1b2c3"));
    EXPECT_TRUE(resolvesReceiverRecord(browser, "Zovovazi-a1b2c3 #2", "49875"));
}

TEST_F(AvahiDnsServicePublisherTest, ANameTakenOnTheNetworkGetsTheAlternativeName) {
    Responder rival(directory_ / "rival", Responder::Kind::rival);
    ASSERT_TRUE(rival.startBus());
    ASSERT_TRUE(rival.startDaemon());
    ChildProcess rivalRecord = rival.startClient("/usr/bin/avahi-publish",
                                                 {"--service", "Zovovazi-a1b2c3", "_zovovazi._udp", "40000"},
                                                 ChildProcess::Output::pipeWithErrors);
    ASSERT_EQ(rivalRecord.readLine(kAnnounceTimeoutMilliseconds), "Established under name 'Zovovazi-a1b2c3'");

    Browser browser(*responder_);
    AvahiDnsServicePublisher publisher;
    const auto registration = publisher.publish(receiverRecord());
    EXPECT_TRUE(resolvesReceiverRecord(browser, "Zovovazi-a1b2c3 #2"));
}

TEST_F(AvahiDnsServicePublisherTest, ARefusedRecordLeavesTheOthersPublished) {
    Browser browser(*responder_);
    AvahiDnsServicePublisher publisher;
    const auto refused = publisher.publish(receiverRecord(""));
    const auto accepted = publisher.publish(receiverRecord());

    EXPECT_TRUE(resolvesReceiverRecord(browser, "Zovovazi-a1b2c3"));
    EXPECT_EQ(resolvedNames(), std::vector<std::string>{"Zovovazi-a1b2c3"});
}

TEST_F(AvahiDnsServicePublisherTest, RecordsAppearOnceTheDaemonStarts) {
    responder_->killDaemon();
    AvahiDnsServicePublisher publisher;
    const auto registration = publisher.publish(receiverRecord());

    ASSERT_TRUE(responder_->startDaemon());
    Browser browser(*responder_);
    EXPECT_TRUE(resolvesReceiverRecord(browser, "Zovovazi-a1b2c3"));
}

TEST_F(AvahiDnsServicePublisherTest, RecordsFollowADaemonRestart) {
    auto publisher = std::make_unique<AvahiDnsServicePublisher>();
    auto withdrawn = publisher->publish(receiverRecord("Zovovazi-withdrawn"));
    const auto kept = publisher->publish(receiverRecord());
    {
        Browser browser(*responder_);
        ASSERT_TRUE(resolvesReceiverRecord(browser, "Zovovazi-withdrawn"));
        ASSERT_TRUE(resolvesReceiverRecord(browser, "Zovovazi-a1b2c3"));
    }

    responder_->killDaemon();
    withdrawn.reset();  // While no daemon runs.
    ASSERT_TRUE(responder_->startDaemon());

    Browser browser(*responder_);
    EXPECT_TRUE(resolvesReceiverRecord(browser, "Zovovazi-a1b2c3"));
    EXPECT_EQ(resolvedNames(), std::vector<std::string>{"Zovovazi-a1b2c3"});

    responder_->killDaemon();
    publisher.reset();  // Without a daemon, too, this returns.
}

TEST_F(AvahiDnsServicePublisherTest, RecordsFollowASystemBusRestart) {
    AvahiDnsServicePublisher publisher;
    const auto registration = publisher.publish(receiverRecord());
    {
        Browser browser(*responder_);
        ASSERT_TRUE(resolvesReceiverRecord(browser, "Zovovazi-a1b2c3"));
    }

    responder_->killBusAndDaemon();
    ASSERT_TRUE(responder_->startBus());
    ASSERT_TRUE(responder_->startDaemon());

    Browser browser(*responder_);
    EXPECT_TRUE(resolvesReceiverRecord(browser, "Zovovazi-a1b2c3"));
}

}  // namespace
}  // namespace zovovazi
