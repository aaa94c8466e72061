/*
 * Checks what a request for the slide image is answered and what it leaves behind in the receiver.
 * A request passes the checks on receiver state and sender, then the device's approval, then the
 * sharing switch, and only then gets the image or a 304; the tests stop it at each of these
 * points. They compare the reply with the receiver's records of live phones, channels, queued
 * image packets and prompts, because a served phone changes these and a refused or isolated one
 * must not be counted as live. Several tests build on state left by their earlier requests, so the
 * order of the steps matters.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/receiver/http/HttpTestSupport.h"
#include "tests/support/TestImages.h"

namespace zovovazi::testing {
namespace {

const std::string kPhoneHeader = "X-Zovovazi-Device-Id: phone-1";

// Trusts no device in SetUp, so a test starts with an unknown phone and calls trustDevice where
// admission is needed.
class HttpSlidePreviewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(receiver.httpLocalPort(), 0);
        receiver.capture.cachedSlideJPEG = bytesOf("abc");
    }

    std::string exchange(const std::string& bytes, const std::string& from = "127.0.0.2") {
        return httpExchange(h, bytes, from);
    }
    // Puts the phone's id first and the given headers after it, and sends from 127.0.0.2. Callers
    // that index the lines rely on an answer; a connection closed without a byte has no status
    // line.
    HttpReply phoneRequest(const Lines& headers = {}) {
        Lines all = {kPhoneHeader};
        all.insert(all.end(), headers.begin(), headers.end());
        return splitHttpReply(exchange(httpGet("/slide.jpg", all)));
    }

    ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.start();
};

TEST_F(HttpSlidePreviewTest, FirstContactWaitsForTheUserUntilAllowed) {
    // The name is percent-encoded: %27 is the apostrophe and %20 the space, so the prompt must
    // show "Ana's Phone".
    EXPECT_EQ(exchange(httpGet("/slide.jpg", {kPhoneHeader, "X-Zovovazi-Device-Name: Ana%27s%20Phone"})),
              kPendingReply);
    ASSERT_EQ(h.prompts.visiblePrompts().size(), 1u);
    EXPECT_EQ(h.prompts.prompts[0]->deviceId, "phone-1");
    EXPECT_EQ(h.prompts.prompts[0]->deviceName, "Ana's Phone");
    // A phone that is still waiting for the user is not live yet, so neither its address nor its
    // channel is recorded as active.
    EXPECT_TRUE(receiver.http.activeHTTPClientSeenByIP.empty());
    EXPECT_TRUE(receiver.channels.activityByChannel.empty());

    // Without the header the address's channel names the same device: no second prompt.
    EXPECT_EQ(exchange(httpGet("/slide.jpg")), kPendingReply);
    EXPECT_EQ(h.prompts.prompts.size(), 1u);

    // An address never seen is asked about under its channel-derived id and the phone's fallback name.
    EXPECT_EQ(exchange(httpGet("/slide.jpg"), "127.0.0.3"), kPendingReply);
    ASSERT_EQ(h.prompts.prompts.size(), 2u);
    EXPECT_EQ(h.prompts.prompts[1]->deviceId, "ip-127.0.0.3");
    EXPECT_EQ(h.prompts.prompts[1]->deviceName, "Phone (127.0.0.3)");

    h.prompts.prompts[0]->choose(MacApprovalUserChoice::yesOneHour);
    // Lets the decision take effect before the next request is made.
    h.queue.runUntilIdle();
    // Sent without an id on purpose: the address was tied to phone-1 by the first request, so the
    // permission given to that id covers it.
    EXPECT_EQ(splitHttpReply(exchange(httpGet("/slide.jpg"))).lines[0], "HTTP/1.1 200 OK");
}

TEST_F(HttpSlidePreviewTest, AllowedPhoneGetsTheImageWithTheSlideHeaders) {
    trustDevice(receiver, "phone-1");
    // Two packets begin with 0xAB and one with 0x01, so that the checks below can tell image
    // packets from others.
    receiver.capture.outgoingBLEImagePackets = {Bytes{0xAB, 1}, Bytes{0x01, 2}, Bytes{0xAB, 3}};
    receiver.capture.hasPendingBLERetransmit = true;
    // The values parked while a menu is open are the ones sent.
    receiver.setPresentationMetadata(1, 2, std::string("Old"), std::string("Old notes"), true);
    // Opened between the two calls: the first values are already published, the second ones are
    // parked. A reply built from the published values would show slide 1 of 2.
    h.menus.open(1);
    receiver.setPresentationMetadata(3, 12, std::string("Keynote\r\nLive"), std::string("Intro é\nPoint 👍"),
                                     false);
    receiver.setAutomationDeniedApp("Microsoft PowerPoint", false);

    const HttpReply reply = phoneRequest();
    // Compares whole lists, so the order of the headers counts too. In the app name the carriage
    // return and the line feed each become a space, hence the two spaces; a raw line break would
    // start a new header. In the notes the line feed and the spaces become %20, the é stays as it
    // is and the emoji is sent as its four UTF-8 bytes.
    EXPECT_EQ(reply.lines, (Lines{"HTTP/1.1 200 OK", "Content-Type: image/jpeg", "Content-Length: 3",
                                  "ETag: \"" + kAbcTag + "\"", "X-Zovovazi-Proto: 1", "X-Slide-Current: 3",
                                  "X-Slide-Total: 12", "X-Slide-App: Keynote  Live",
                                  "X-Slide-Notes: Intro%20é%20Point%20%F0%9F%91%8D",
                                  "X-Notes-Auth: DENIED:Microsoft%20PowerPoint", "X-Screen-Sharing: 1",
                                  "Cache-Control: no-store", "Connection: close"}));
    EXPECT_EQ(reply.body, "abc");

    // The phone is live and was served: the queued image packets go, the other packets stay.
    const double now = h.clock.uptime();
    EXPECT_EQ(receiver.http.activeHTTPClientSeenByIP.at("127.0.0.2"), now);
    EXPECT_EQ(receiver.channels.activityByChannel.at("ip:127.0.0.2").lastSeen, now);
    EXPECT_EQ(receiver.channels.lastMobileActivityTime, now);
    EXPECT_TRUE(receiver.hasActivePhysicalDevice());
    EXPECT_EQ(receiver.capture.lastHTTPPreviewServedTime, now);
    // The two packets beginning with 0xAB are dropped, since the phone has just got the image over
    // HTTP; the one beginning with 0x01 is kept.
    EXPECT_EQ(receiver.capture.outgoingBLEImagePackets, (std::deque<Bytes>{Bytes{0x01, 2}}));
    EXPECT_FALSE(receiver.capture.hasPendingBLERetransmit);
    EXPECT_TRUE(h.prompts.prompts.empty());
}

TEST_F(HttpSlidePreviewTest, TheImageTagAnswersUnchangedImagesWithNotModified) {
    trustDevice(receiver, "phone-1");
    struct Case {
        std::string header;
        bool notModified;
    };
    // Case in the header's name, outer spaces and a pair of quotes make no difference. Whatever
    // else stands around the tag does: the weak form W/ and a list of two tags are not taken
    // apart, so they get the full image although they contain the right tag.
    const Case cases[] = {
        {"If-None-Match: \"" + kAbcTag + "\"", true},
        {"If-None-Match: " + kAbcTag, true},
        {"IF-NONE-MATCH:  \"" + kAbcTag + "\" ", true},
        {"If-None-Match: W/\"" + kAbcTag + "\"", false},
        {"If-None-Match: \"" + kAbcTag + "\", \"0000\"", false},
        {"If-None-Match: \"0123456789abcdef\"", false},
    };
    for (const Case& c : cases) {
        const HttpReply reply = phoneRequest({c.header});
        ASSERT_FALSE(reply.lines.empty()) << c.header;
        EXPECT_EQ(reply.lines[0], c.notModified ? "HTTP/1.1 304 Not Modified" : "HTTP/1.1 200 OK")
            << c.header;
        EXPECT_EQ(reply.body, c.notModified ? "" : "abc") << c.header;
    }

    // The slide headers come with a 304 as well, so a phone learns of new numbers or notes while
    // its image stays the same. Content-Type and Cache-Control are left out, and the length is 0,
    // not the image's 3.
    EXPECT_EQ(phoneRequest({"If-None-Match: " + kAbcTag}).lines,
              (Lines{"HTTP/1.1 304 Not Modified", "ETag: \"" + kAbcTag + "\"", "X-Zovovazi-Proto: 1",
                     "X-Slide-Current: 1", "X-Slide-Total: 0", "X-Slide-App: Presentation", "X-Slide-Notes: ",
                     "X-Notes-Auth: OK", "X-Screen-Sharing: 1", "Content-Length: 0", "Connection: close"}));

    // Without an image (and without the permission, so without a wait) the tag is empty and never matches.
    receiver.capture.cachedSlideJPEG.clear();
    h.permissions.screenCaptureAccess = false;
    const HttpReply empty = phoneRequest({"If-None-Match: \"\""});
    // Must be fatal, because the checks below read up to lines[3].
    ASSERT_GE(empty.lines.size(), 4u);
    EXPECT_EQ(empty.lines[0], "HTTP/1.1 200 OK");
    EXPECT_EQ(empty.lines[2], "Content-Length: 0");
    EXPECT_EQ(empty.lines[3], "ETag: \"\"");
    EXPECT_EQ(empty.body, "");
}

TEST_F(HttpSlidePreviewTest, BlockedPhoneIsDeniedAndLosesItsChannel) {
    trustDevice(receiver, "phone-1");
    // Served once first, so that there are records whose removal can be seen.
    ASSERT_EQ(phoneRequest().lines[0], "HTTP/1.1 200 OK");
    ASSERT_TRUE(receiver.channels.activityByChannel.contains("ip:127.0.0.2"));

    // Replaces the trust without a prompt, as a decision of the user would.
    receiver.approvalStore().setDecisionDirect("phone-1", "Ana's Phone", MacApprovalUserChoice::noOneHour);
    // The whole reply is compared, which also shows that no slide header reaches a blocked phone.
    EXPECT_EQ(exchange(httpGet("/slide.jpg", {kPhoneHeader})), kDeniedReply);
    EXPECT_FALSE(receiver.http.activeHTTPClientSeenByIP.contains("127.0.0.2"));
    EXPECT_FALSE(receiver.channels.activityByChannel.contains("ip:127.0.0.2"));
    EXPECT_TRUE(h.prompts.prompts.empty());
}

TEST_F(HttpSlidePreviewTest, SharingOffAnswersNoContentOnceAdmitted) {
    receiver.setScreenSharingEnabled(false);
    // The approval comes before the sharing switch: an unknown phone is told to wait and does not
    // learn that sharing is off.
    EXPECT_EQ(exchange(httpGet("/slide.jpg", {kPhoneHeader})), kPendingReply);
    trustDevice(receiver, "phone-1");
    EXPECT_EQ(
        exchange(httpGet("/slide.jpg", {kPhoneHeader})),
        "HTTP/1.1 204 No Content\r\nX-Screen-Sharing: 0\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // Admitted all the same, but no image was served.
    EXPECT_TRUE(receiver.channels.activityByChannel.contains("ip:127.0.0.2"));
    // Still the starting value, so the phone counts as seen but not as served.
    EXPECT_EQ(receiver.capture.lastHTTPPreviewServedTime, kDistantPast);
}

TEST_F(HttpSlidePreviewTest, IsolatedRequestsLeaveThePhonesBookkeepingAlone) {
    trustDevice(receiver, "qa-tool");
    receiver.approvalStore().setDecisionDirect("qa-blocked", "QA", MacApprovalUserChoice::noOneHour);
    // A live phone on the address, then queued image packets.
    trustDevice(receiver, "phone-1");
    // This request has to come before the packets are queued, because serving the phone empties
    // them from the queue.
    ASSERT_EQ(phoneRequest().lines[0], "HTTP/1.1 200 OK");
    receiver.capture.outgoingBLEImagePackets = {Bytes{0xAB, 1}};
    receiver.capture.hasPendingBLERetransmit = true;
    // Moves the clock so that a record touched by a later request would differ by 5 s from the
    // copies taken here.
    h.clock.advance(5);
    const auto channelsBefore = receiver.channels.activityByChannel;
    const auto clientsBefore = receiver.http.activeHTTPClientSeenByIP;
    const double servedBefore = receiver.capture.lastHTTPPreviewServedTime;

    struct Case {
        std::string deviceId;
        std::string from;
        std::string status;
    };
    // The fourth case comes from an address not seen before and without an id, so an entry made
    // for it would change the number of channels. The unknown ids get a 401 like a first contact
    // does, but must not open a prompt.
    const Case cases[] = {
        {"qa-tool", "127.0.0.2", "HTTP/1.1 200 OK"},
        // The computer's own isolated requests are answered while a phone is active.
        {"qa-tool", "127.0.0.1", "HTTP/1.1 200 OK"},
        {"qa-unknown", "127.0.0.2", "HTTP/1.1 401 Unauthorized"},
        {"", "127.0.0.4", "HTTP/1.1 401 Unauthorized"},
        {"qa-blocked", "127.0.0.2", "HTTP/1.1 403 Forbidden"},
    };
    for (const Case& c : cases) {
        const HttpReply reply = splitHttpReply(exchange(
            httpGet("/slide.jpg", {"X-Zovovazi-Device-Id: " + c.deviceId, "X-Zovovazi-Isolated-Test: 1"}),
            c.from));
        ASSERT_FALSE(reply.lines.empty()) << c.deviceId;
        EXPECT_EQ(reply.lines[0], c.status) << c.deviceId;
    }
    EXPECT_EQ(receiver.channels.activityByChannel.size(), channelsBefore.size());
    EXPECT_EQ(receiver.channels.activityByChannel.at("ip:127.0.0.2").lastSeen,
              channelsBefore.at("ip:127.0.0.2").lastSeen);
    EXPECT_EQ(receiver.http.activeHTTPClientSeenByIP, clientsBefore);
    EXPECT_EQ(receiver.capture.lastHTTPPreviewServedTime, servedBefore);
    // An ordinary request served from this address would have removed this packet and cleared the
    // flag.
    EXPECT_EQ(receiver.capture.outgoingBLEImagePackets.size(), 1u);
    EXPECT_TRUE(receiver.capture.hasPendingBLERetransmit);
    EXPECT_TRUE(h.prompts.prompts.empty());
}

TEST_F(HttpSlidePreviewTest, VisibleTestPresentationFillsAnEmptyImage) {
    trustDevice(receiver, "phone-1");
    // Without the permission no screen capture can supply an image, so what comes back must be
    // drawn from the test presentation.
    h.permissions.screenCaptureAccess = false;
    receiver.capture.cachedSlideJPEG.clear();
    receiver.handleIncomingWatchPacket("LASER:TEST_DECK:", "sim:loopback");
    // Cleared again, so that the request finds no image whatever opening the presentation has put
    // there.
    receiver.capture.cachedSlideJPEG.clear();
    // The same colour is expected below as 0x309050, which shows that the window's present look is
    // drawn and not an older picture.
    h.fakeTestStageWindows.last()->stageColor = {0x30, 0x90, 0x50};

    const HttpReply reply = phoneRequest();
    ASSERT_EQ(reply.lines[0], "HTTP/1.1 200 OK");
    EXPECT_NE(std::ranges::find(reply.lines, "X-Screen-Sharing: 1"), reply.lines.end());
    const std::optional<DecodedJpeg> image = decodeJpeg(bytesOf(reply.body));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(std::pair(image->width, image->height), std::pair(960, 600));
    // Looks at the middle of the 960 by 600 image. JPEG is lossy, so the colour only has to be
    // close.
    EXPECT_TRUE(colorsMatch(image->colorAt(480, 300), 0x309050, 8));
    // The drawn image also went into the cache, so later requests can share it and its tag.
    EXPECT_EQ(bytesOf(reply.body), receiver.capture.cachedSlideJPEG);

    // An image that is there is served as it is; a hidden presentation fills nothing.
    receiver.capture.cachedSlideJPEG = bytesOf("abc");
    EXPECT_EQ(phoneRequest().body, "abc");
    // The cache is emptied after this as well; otherwise the image drawn before would be served
    // and hide the difference.
    h.fakeTestStageWindows.last()->hide();
    receiver.capture.cachedSlideJPEG.clear();
    EXPECT_EQ(phoneRequest().body, "");
}

TEST_F(HttpSlidePreviewTest, APhoneAskingForAWiderImageRaisesTheCaptureWidth) {
    trustDevice(receiver, "phone-1");
    // streamsMade is the running total over the cases, not the number a single case adds.
    struct Case {
        const char* query;
        int width;
        std::size_t streamsMade;
    };
    // The cases share one receiver and build on each other, so their order matters. 1000 is above
    // 960 and still changes nothing; 1200 and 1300 each start a new stream; 1250 is below the 1300
    // reached and is ignored; 3000 is held to 1600. The key may be in capitals and the number may
    // have a plus sign. The last number does not fit into 64 bits and must neither fail the
    // request nor lower the width.
    const Case cases[] = {
        {"w=1000", 960, 1},   {"w=abc", 960, 1},    {"w=", 960, 1},
        {"W=1200", 1200, 2},  {"w=+1300", 1300, 3}, {"w=1250", 1300, 3},
        {"w=3000", 1600, 4},  {"w=1200", 1600, 4},  {"w=99999999999999999999", 1600, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            splitHttpReply(exchange(httpGet(std::string("/slide.jpg?") + c.query, {kPhoneHeader}))).lines[0],
            "HTTP/1.1 200 OK");
        EXPECT_EQ(receiver.capture.desiredCaptureWidth, c.width) << c.query;
        // The stream runs at that width: a wider request restarted it, the others left it as it was.
        ASSERT_FALSE(h.screenCapture.streams.empty()) << c.query;
        EXPECT_EQ(h.screenCapture.streams.back()->configuration.width, c.width) << c.query;
        EXPECT_EQ(h.screenCapture.streams.size(), c.streamsMade) << c.query;
    }
}

TEST(HttpSlidePreviewClosesTest, RequestsThatAreNotAnsweredEndWithoutAByte) {
    struct Case {
        const char* name;
        // Runs after the phone is trusted and the image is cached, so a missing answer comes from
        // this change, the sender or the request itself.
        std::function<void(ReceiverHarness&)> setUp;
        std::string request;
        std::string from;
        bool answered;
    };
    const std::string phone = httpGet("/slide.jpg", {kPhoneHeader});
    // Holds its own copy of the request. One served request is what makes the phone active for the
    // cases that need it.
    const auto servePhone = [phone](ReceiverHarness& h) { httpExchange(h, phone); };
    // The cases with an answer mark the borders: the computer itself is refused only while a phone
    // is active, and a phone whose app closed is refused after 1 s but served after 2 s. The
    // recorder path stays closed even to a trusted phone. In the last case 0xC3 opens a two-byte
    // UTF-8 character, but a space follows, so the head is not valid text.
    const Case cases[] = {
        {"disabled", [](ReceiverHarness& h) { h.receiver().setReceiverEnabled(false); }, phone, "127.0.0.2",
         false},
        {"locked", [](ReceiverHarness& h) { h.reportLocked(true); }, phone, "127.0.0.2", false},
        {"the computer itself while a phone is active", servePhone, phone, "127.0.0.1", false},
        {"the computer itself while no phone is", [](ReceiverHarness&) {}, phone, "127.0.0.1", true},
        {"the computer's own address while a phone is active",
         [servePhone](ReceiverHarness& h) {
             // The phone is served first, while the computer still has its former address; the
             // request then comes from the new one.
             servePhone(h);
             h.receiver().identity.localIPAddress = "127.0.0.5";
         },
         phone, "127.0.0.5", false},
        {"app closed 1 s ago",
         [](ReceiverHarness& h) { h.receiver().udp.lastAppClosedTimeByIP["127.0.0.2"] = h.clock.uptime() - 1; },
         phone, "127.0.0.2", false},
        {"app closed 2 s ago",
         [](ReceiverHarness& h) { h.receiver().udp.lastAppClosedTimeByIP["127.0.0.2"] = h.clock.uptime() - 2; },
         phone, "127.0.0.2", true},
        {"recorder path from a phone", [](ReceiverHarness&) {}, httpGet("/debug/recorder", {kPhoneHeader}),
         "127.0.0.2", false},
        {"telemetry path while disabled", [](ReceiverHarness& h) { h.receiver().setReceiverEnabled(false); },
         httpGet("/debug/telemetry"), "127.0.0.1", false},
        {"only white space", [](ReceiverHarness&) {}, " \r\n\r\n", "127.0.0.2", false},
        {"not UTF-8", [](ReceiverHarness&) {}, "GET /\xc3 HTTP/1.1\r\n\r\n", "127.0.0.2", false},
    };
    for (const Case& c : cases) {
        // A new harness for each case, since being locked, disabled or recently served would carry
        // over.
        ReceiverHarness h;
        MacBluetoothReceiver& receiver = h.start();
        trustDevice(receiver, "phone-1");
        receiver.capture.cachedSlideJPEG = bytesOf("abc");
        c.setUp(h);
        const std::string reply = httpExchange(h, c.request, c.from);
        if (c.answered) {
            EXPECT_EQ(splitHttpReply(reply).body, "abc") << c.name;
        } else {
            EXPECT_EQ(reply, "") << c.name;
        }
        // A connection closed without an answer must give its place back too, or such requests
        // would use up the limit.
        EXPECT_EQ(receiver.http.openConnections->load(), 0u) << c.name;
    }
}

}  // namespace
}  // namespace zovovazi::testing
