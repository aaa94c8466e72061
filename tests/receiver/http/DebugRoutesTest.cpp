/*
 * Sends HTTP requests for the debug telemetry and recorder routes through a harness and checks who
 * gets an answer and what it says. The first test walks a table: each row names a client address,
 * headers and a target, and expects a JSON reply, a bare 403 or a connection closed without a
 * byte. The second test follows one packet counter through several requests to show when a reset
 * takes effect. Device decisions are stored before the request, so a reply depends on the address,
 * the device header and the query.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "tests/receiver/http/HttpTestSupport.h"

namespace zovovazi::testing {
namespace {

using Json = nlohmann::json;

// Compared with the whole reply, so an extra header or a body on a refusal fails the test.
const std::string kForbiddenReply =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The head of a JSON reply of the body's length.
Lines jsonHead(const std::string& body) {
    // The length is computed from the body that actually arrived, so a Content-Length that
    // disagrees with it shows up as a differing line.
    return {"HTTP/1.1 200 OK", "Content-Type: application/json; charset=utf-8",
            "Content-Length: " + std::to_string(body.size()), "Cache-Control: no-store", "Connection: close"};
}

TEST(DebugRoutesTest, RoutesAnswerByClientDeviceAndQuery) {
    struct Case {
        const char* name;
        std::string from;
        Lines headers;
        std::string target;
        // nullptr: closed without a byte; "403": the refusal; otherwise the JSON reply is checked.
        std::function<void(const Json& body, ReceiverHarness& h)> check;
        bool forbidden = false;
        std::function<void(ReceiverHarness& h)> setUp = {};
    };
    const auto noCheck = [](const Json&, ReceiverHarness&) {};
    // Builds a check for one expected state of the switch. It looks at the telemetry object as
    // well as the reply, so a reply that merely echoes the query would not pass. The value is
    // captured by copy because the returned lambda outlives this call.
    const auto captureIs = [](bool allowed) {
        return [allowed](const Json& body, ReceiverHarness& h) {
            EXPECT_EQ(h.telemetry.allowCapture(), allowed);
            EXPECT_EQ(body["allowOverlayCapture"], allowed);
        };
    };
    // Turns the switch on beforehand. Only then does "capture=0" show a real change, and only then
    // does "capture_x=0" show that a key which merely begins with "capture" leaves the switch
    // alone.
    const auto allowCapture = [](ReceiverHarness& h) { h.telemetry.setAllowCapture(true); };
    // The same allowed phone is treated differently by the two routes: telemetry answers it, while
    // the recorder closes the connection without a byte. A caller from the computer itself, by
    // loopback or by its own address, needs no device header.
    const Case cases[] = {
        {"state without a value includes the snapshot",
         "127.0.0.1",
         {},
         "/debug/telemetry?state",
         [](const Json& body, ReceiverHarness&) {
             // Reading a missing key from a const Json is undefined, so its presence is asserted
             // first. The assertion leaves only this lambda; the remaining cases still run.
             ASSERT_TRUE(body.contains("receiverState"));
             // The exact number of entries is fixed here, so adding or removing a state field
             // means updating this count.
             EXPECT_EQ(body["receiverState"].size(), 45u);
             // Without "pixels" in the query the brightness is not measured and reads -1; the next
             // case asks for it and gets a real value.
             EXPECT_EQ(body["receiverState"]["slideBodyAvgLuma"], -1);
             EXPECT_EQ(body["platform"], "MAC");
         }},
        {"state with pixels measures",
         "127.0.0.1",
         {},
         "/debug/telemetry?STATE=1&pixels",
         [](const Json& body, ReceiverHarness&) {
             EXPECT_EQ(body["receiverState"]["slideBodyAvgLuma"], 246);
         }},
        {"state=0 leaves it out",
         "127.0.0.1",
         {},
         "/debug/telemetry?state=0",
         [](const Json& body, ReceiverHarness&) {
             EXPECT_FALSE(body.contains("receiverState"));
             EXPECT_EQ(body["platform"], "MAC");
         }},
        {"capture alone lets the overlay in", "127.0.0.1", {}, "/debug/telemetry?capture", captureIs(true)},
        {"capture=0 leaves it out",
         "127.0.0.1",
         {},
         "/debug/telemetry?capture=0",
         captureIs(false),
         false,
         allowCapture},
        {"no capture key leaves the switch",
         "127.0.0.1",
         {},
         "/debug/telemetry?capture_x=0",
         captureIs(true),
         false,
         allowCapture},
        {"the computer's own address is local",
         "127.0.0.5",
         {},
         "/debug/telemetry",
         noCheck,
         false,
         [](ReceiverHarness& h) { h.receiver().identity.localIPAddress = "127.0.0.5"; }},
        {"a phone of an allowed device",
         "127.0.0.2",
         {"X-Zovovazi-Device-Id: phone-1"},
         "/debug/telemetry?state",
         [](const Json& body, ReceiverHarness&) { EXPECT_TRUE(body.contains("receiverState")); }},
        {"a phone of an undecided device",
         "127.0.0.2",
         {"X-Zovovazi-Device-Id: phone-9"},
         "/debug/telemetry",
         nullptr,
         true},
        {"a phone of a blocked device",
         "127.0.0.2",
         {"X-Zovovazi-Device-Id: phone-x"},
         "/debug/telemetry",
         nullptr,
         true},
        {"a phone without a device", "127.0.0.2", {}, "/debug/telemetry", nullptr, true},
        {"the recorder from a phone of an allowed device",
         "127.0.0.2",
         {"X-Zovovazi-Device-Id: phone-1"},
         "/debug/recorder?mode=start",
         nullptr},
        {"the recorder starts into the resolved folder",
         "127.0.0.1",
         {},
         "/debug/recorder?mode=START&dir=qa",
         [](const Json& body, ReceiverHarness& h) {
             // The relative "qa" is resolved below the base folder, and the mode is accepted in
             // capitals.
             EXPECT_EQ(body, Json({{"recording", true}, {"dir", h.recordingBaseFolder + "/qa"}}));
             EXPECT_TRUE(h.frameRecorder().isRecording());
         }},
        {"the recorder starts into its base",
         "127.0.0.1",
         {},
         "/debug/recorder?mode=Start",
         [](const Json& body, ReceiverHarness& h) {
             EXPECT_EQ(body, Json({{"recording", true}, {"dir", h.recordingBaseFolder}}));
         }},
        {"the recorder refuses a folder outside its base",
         "127.0.0.1",
         {},
         "/debug/recorder?mode=start&dir=%2Fetc",
         [](const Json& body, ReceiverHarness& h) {
             // The folder arrives percent-encoded and decodes to "/etc". The refusal is an
             // ordinary 200 reply with an error text, and nothing starts recording.
             EXPECT_EQ(body, Json({{"recording", false},
                                   {"error", "dir must be inside " + h.recordingBaseFolder}}));
             EXPECT_FALSE(h.frameRecorder().isRecording());
         }},
        {"the recorder stops without a query after its last file",
         "127.0.0.1",
         {},
         "/debug/recorder",
         [](const Json& body, ReceiverHarness& h) {
             EXPECT_EQ(body, Json({{"recording", false}, {"frames", 4}}));
             EXPECT_FALSE(h.frameRecorder().isRecording());
             // Numbering starts at zero, so the last of four frames is 0003. The files are looked
             // up right after the reply, so they must be on disk by the time it is sent.
             EXPECT_TRUE(std::filesystem::exists(h.recordingBaseFolder + "/frame_0003.jpg"));
             EXPECT_TRUE(std::filesystem::exists(h.recordingBaseFolder + "/timestamps_ms.json"));
         },
         false,
         [](ReceiverHarness& h) {
             // Starts the recorder directly, not through the route, and lets queued time pass so
             // that there are frames to count when the request stops it.
             h.frameRecorder().start("", {});
             h.queue.advance(0.5);
         }},
        {"a stop with nothing recorded",
         "127.0.0.1",
         {},
         "/debug/recorder?mode=stop",
         [](const Json& body, ReceiverHarness&) {
             EXPECT_EQ(body, Json({{"recording", false}, {"frames", 0}}));
         }},
    };
    for (const Case& c : cases) {
        // A new harness for each row keeps the capture switch, a running recorder or a stored
        // decision from leaking into the next one.
        ReceiverHarness h;
        MacBluetoothReceiver& receiver = h.start();
        // Sets up the three kinds of device in the table: phone-1 is allowed, phone-x is refused,
        // and phone-9 has no decision because nothing is stored for it.
        trustDevice(receiver, "phone-1");
        receiver.approvalStore().setDecisionDirect("phone-x", "Bo", MacApprovalUserChoice::noOneHour);
        if (c.setUp) {
            c.setUp(h);
        }
        const std::string reply = httpExchange(h, httpGet(c.target, c.headers), c.from);
        // Even the undecided device must be refused without asking the user anything.
        EXPECT_TRUE(h.prompts.prompts.empty()) << c.name;
        if (c.forbidden) {
            EXPECT_EQ(reply, kForbiddenReply) << c.name;
        } else if (!c.check) {
            EXPECT_EQ(reply, "") << c.name;
            EXPECT_FALSE(h.frameRecorder().isRecording()) << c.name;
        } else {
            const HttpReply split = splitHttpReply(reply);
            EXPECT_EQ(split.lines, jsonHead(split.body)) << c.name;
            // With exceptions switched off, a malformed body becomes a discarded value. The next
            // assertion then reports it with its text; unlike the one inside a check, it ends the
            // whole test.
            const Json body = Json::parse(split.body, nullptr, false);
            ASSERT_TRUE(body.is_object()) << c.name << ": " << split.body;
            // The checks do not know which row they serve; this adds the row's name to their
            // failure messages.
            SCOPED_TRACE(c.name);
            c.check(body, h);
        }
        // Nobody's admission was touched.
        EXPECT_TRUE(receiver.http.activeHTTPClientSeenByIP.empty()) << c.name;
        EXPECT_TRUE(receiver.channels.activityByChannel.empty()) << c.name;
    }
}

TEST(DebugRoutesTest, ResetStartsANewMeasurementWindowAfterTheReading) {
    ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.start();
    h.telemetry.recordUdpLaserPacket();
    // Returns the counter by value, since the parsed body it is read from ends with the lambda.
    const auto packets = [&h](const std::string& target) {
        const Json body = Json::parse(splitHttpReply(httpExchange(h, httpGet(target), "127.0.0.1")).body);
        return body["udpLaserPackets"];
    };
    // The reply still reports 1 because the reset follows the reading; the next request sees the
    // new window at 0. The two plain reads at the end both give 1, so reading alone clears
    // nothing.
    EXPECT_EQ(packets("/debug/telemetry?state&reset=1"), 1);
    EXPECT_EQ(packets("/debug/telemetry?reset=0"), 0);
    h.telemetry.recordUdpLaserPacket();
    EXPECT_EQ(packets("/debug/telemetry"), 1);
    EXPECT_EQ(packets("/debug/telemetry"), 1);
    // After four exchanges no connection may still be counted as open.
    EXPECT_EQ(receiver.http.openConnections->load(), 0u);
}

}  // namespace
}  // namespace zovovazi::testing
