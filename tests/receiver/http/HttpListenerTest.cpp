/*
 * Checks how the receiver treats HTTP connections over loopback: how long a request head may take,
 * how many connections may be open, what becomes of a client that does not read, and how input
 * after the head or a stop during the wait for an image ends. A peer sends bytes, the test drives
 * h.queue so that the receiver accepts and reads them, and awaitHttpEnd gathers the reply until
 * the connection ends. Time is moved with advance, so bytes must have arrived before the clock is
 * moved on.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/linux/ThreadWorkQueues.h"
#include "tests/receiver/http/HttpTestSupport.h"

namespace zovovazi::testing {
namespace {

// The id is the one SetUp trusts, so this request is answered without a prompt. httpGet ends it
// with the blank line, so no timeout is needed to complete the head.
const std::string kPhoneRequest = httpGet("/slide.jpg", {"X-Zovovazi-Device-Id: phone-1"});

class HttpListenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test tries to connect
        // to port 0.
        ASSERT_NE(receiver.httpLocalPort(), 0);
        trustDevice(receiver, "phone-1");
        // With an image in the cache a request is answered at once and does not wait for a first
        // one.
        receiver.capture.cachedSlideJPEG = bytesOf("abc");
    }

    // Connects and lets the receiver accept, so that the listen backlog never fills.
    std::unique_ptr<HttpPeer> connect(const std::string& from = "127.0.0.3") {
        auto peer = std::make_unique<HttpPeer>(receiver.httpLocalPort(), from);
        EXPECT_TRUE(peer->isConnected());
        h.queue.runUntilIdle();
        return peer;
    }
    // Bytes of request heads the receiver has read and holds.
    std::size_t bytesHeld() const {
        std::size_t bytes = 0;
        // Counts only what has left the socket, so a test can wait for sent bytes to arrive before
        // it moves the clock.
        for (const auto& [id, read] : receiver.http.connectionReads) {
            bytes += read.head.size();
        }
        return bytes;
    }
    void expectPhoneServed() { EXPECT_EQ(splitHttpReply(httpExchange(h, kPhoneRequest)).body, "abc"); }

    // Must stay above receiver: members are initialised in the order of declaration, and start()
    // needs a finished harness.
    ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.start();
};

TEST_F(HttpListenerTest, SlowClientsDelayNobodyAndEndThreeSecondsAfterTheAccept) {
    std::vector<std::unique_ptr<HttpPeer>> slow;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(connect());
    }
    const std::string head = "GET /slide.jpg HTTP/1.1\r\n";
    // A byte each every 0.9 s: never silent for 1 s.
    for (std::size_t sent = 1; sent <= 4; ++sent) {
        for (const auto& peer : slow) {
            peer->send(head.substr(sent - 1, 1));
        }
        // Waits for 20, 40, 60 and then 80 bytes. Moving the clock before a round has been read
        // would make the clients look silent for longer than they were.
        ASSERT_TRUE(h.queue.runUntil([&] { return bytesHeld() == 20 * sent; }));
        expectPhoneServed();
        h.queue.advance(sent < 4 ? 0.9 : 0.29);  // to 2.99 s after the accept
    }
    // 2.99 s after the accept every slow client still waits, unanswered.
    EXPECT_EQ(receiver.http.connectionReads.size(), 20u);
    for (const auto& peer : slow) {
        EXPECT_FALSE(peer->receive());
        EXPECT_EQ(peer->received(), "");
    }
    // At 3 s what came is handled as a head: an unknown device, so each is asked about.
    h.queue.advance(0.02);
    // 2.99 s and 0.02 s make 3.01 s. Each client has sent only the four bytes "GET " by then,
    // which name no device.
    for (const auto& peer : slow) {
        EXPECT_EQ(awaitHttpEnd(h, *peer), kPendingReply);
    }
    EXPECT_TRUE(receiver.http.connectionReads.empty());
}

TEST_F(HttpListenerTest, OneSecondOfSilenceEndsAHeadEarly) {
    const auto peer = connect("127.0.0.2");
    // The closing blank line is left out, so only the passing of time can end this head.
    peer->send("GET /slide.jpg HTTP/1.1\r\nX-Zovovazi-Device-Id: phone-1\r\n");
    ASSERT_TRUE(h.queue.runUntil([&] { return bytesHeld() > 0; }));
    h.queue.advance(0.98);
    EXPECT_FALSE(peer->receive());
    h.queue.advance(0.04);
    // 0.98 s and 0.04 s make 1.02 s of silence. The device id line had already arrived, so the
    // unfinished head is still served as the trusted phone's.
    EXPECT_EQ(splitHttpReply(awaitHttpEnd(h, *peer)).body, "abc");
}

TEST_F(HttpListenerTest, AConnectionBeyondTheLimitIsClosedUnanswered) {
    // Set on a receiver that is already running, so the limit has to be read when a connection is
    // accepted.
    receiver.http.limits.maxOpenConnections = 3;
    std::vector<std::unique_ptr<HttpPeer>> open;
    for (int i = 0; i < 3; ++i) {
        open.push_back(connect("127.0.0.2"));
        // Without the blank line the three requests stay incomplete and keep their connections
        // open.
        open.back()->send("GET /slide.jpg HTTP/1.1\r\nX-Zovovazi-Device-Id: phone-1\r\n");
    }
    ASSERT_TRUE(h.queue.runUntil([&] { return receiver.http.connectionReads.size() == 3; }));

    // Closed at its accept, before anything could be read from it.
    HttpPeer beyond(receiver.httpLocalPort(), "127.0.0.2");
    EXPECT_EQ(awaitHttpEnd(h, beyond), "");
    EXPECT_TRUE(beyond.ended());
    // The refused connection leaves the count at 3: it takes no place from those that were there
    // first.
    EXPECT_EQ(receiver.http.openConnections->load(), 3u);

    // Once one of them is answered there is room again.
    open[0]->send("\r\n");
    EXPECT_EQ(splitHttpReply(awaitHttpEnd(h, *open[0])).body, "abc");
    expectPhoneServed();
}

TEST(HttpResponseWriterTest, AClientThatNeverReadsFreesItsWriter) {
    struct Case {
        const char* name;
        double sendTimeoutSeconds;
        double responseDeadlineSeconds;
    };
    // Each case makes one of the two limits short and leaves the other at 10 s, so only the short
    // one can free the writer in good time.
    const Case cases[] = {
        {"one send times out", 0.1, 10},
        {"the response takes too long", 10, 0.6},
    };
    for (const Case& c : cases) {
        // Declared before the harness and so destroyed after it, because the harness keeps a
        // pointer to it.
        ThreadWorkQueues threads;
        ReceiverHarness h;
        // Set before start(). The writer needs a real thread here: run on the test's thread, a
        // blocked send would stop the test itself.
        h.workQueueService = &threads;
        MacBluetoothReceiver& receiver = h.start();
        trustDevice(receiver, "phone-1");
        // With a single writer the second client can be served only after the stalled one has
        // given it up.
        receiver.http.limits.responseWriters = 1;
        receiver.http.limits.sendTimeoutSeconds = c.sendTimeoutSeconds;
        receiver.http.limits.responseDeadlineSeconds = c.responseDeadlineSeconds;
        // More than the socket buffers hold, so that the one writer blocks on the client that never reads.
        receiver.capture.cachedSlideJPEG = Bytes(8 * 1024 * 1024, 0x5A);

        HttpPeer stalled(receiver.httpLocalPort(), "127.0.0.2", 4096);
        stalled.send(kPhoneRequest);
        // Makes sure the stalled client's response is under way before the second client asks.
        ASSERT_TRUE(h.queue.runUntil([&] { return receiver.http.responseWriters != nullptr; })) << c.name;

        HttpPeer phone(receiver.httpLocalPort(), "127.0.0.2");
        phone.send(kPhoneRequest);
        EXPECT_EQ(splitHttpReply(awaitHttpEnd(h, phone)).body.size(), receiver.capture.cachedSlideJPEG.size())
            << c.name;
        // The stalled client's connection was given up.
        stalled.awaitEnd(h.queue);
        EXPECT_TRUE(stalled.ended()) << c.name;
        // Fewer bytes than the image has show that the response was cut off, not completed late.
        EXPECT_LT(stalled.received().size(), receiver.capture.cachedSlideJPEG.size()) << c.name;
    }
}

TEST_F(HttpListenerTest, InputAfterTheHeadGetsOneWholeResponseAndNoReset) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The reply must depend on the first head alone. The second pipelined request names another
    // device and a matching tag, so acting on it could not give a plain 200 with the image. The
    // body's bytes are not valid UTF-8, and their length is given because a zero byte would
    // otherwise end the string. In the long head the device id stands before the filler, so it is
    // read before the limit is reached.
    const Case cases[] = {
        {"two pipelined requests",
         kPhoneRequest + httpGet("/slide.jpg", {"X-Zovovazi-Device-Id: other", "If-None-Match: " + kAbcTag})},
        {"a binary body",
         "POST /slide.jpg HTTP/1.1\r\nX-Zovovazi-Device-Id: phone-1\r\nContent-Length: 4\r\n\r\n" +
             std::string("\xff\xfe\x00\x01", 4)},
        {"a head over the limit", "GET /slide.jpg HTTP/1.1\r\nX-Zovovazi-Device-Id: phone-1\r\nX-Filler: " +
                                      std::string(6000, 'x') + "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        HttpPeer peer(receiver.httpLocalPort(), "127.0.0.2");
        peer.send(c.bytes);
        const HttpReply reply = splitHttpReply(awaitHttpEnd(h, peer));
        // TCP answers with a reset when a socket is closed with unread input, and a reset can
        // destroy a reply the client has not read yet.
        EXPECT_FALSE(peer.wasReset()) << c.name;
        ASSERT_GE(reply.lines.size(), 3u) << c.name;
        EXPECT_EQ(reply.lines[0], "HTTP/1.1 200 OK") << c.name;
        EXPECT_EQ(reply.lines[2], "Content-Length: 3") << c.name;
        EXPECT_EQ(reply.body, "abc") << c.name;
        // The receiver reads on until the client closes.
        peer.close();
        EXPECT_TRUE(h.queue.runUntil([&] { return receiver.http.openConnections->load() == 0; })) << c.name;
    }
}

TEST_F(HttpListenerTest, TheWaitForAFirstImageEndsUnansweredWhenTheReceiverStops) {
    struct Case {
        const char* name;
        double waitBefore;  // seconds into the wait
        std::function<void(ReceiverHarness&)> change;
        double waitAfter;
        std::string body;
        bool answered;
    };
    // For example, 0.125 s lies between the steps at 0.10 and 0.15 s, and 0.05 s more passes the
    // latter, which is where the change is noticed. Without an image there is still no reply at
    // 0.325 s, and an empty one follows.
    const Case cases[] = {
        // The steps are 50 ms apart; the changes come halfway between two.
        {"an image comes", 0.125,
         [](ReceiverHarness& h) { h.receiver().capture.cachedSlideJPEG = bytesOf("abc"); }, 0.05, "abc",
         true},
        {"no image comes", 0.325, [](ReceiverHarness&) {}, 0.05, "", true},
        {"locked", 0.125, [](ReceiverHarness& h) { h.reportLocked(true); }, 0.05, "", false},
        {"disabled", 0.125, [](ReceiverHarness& h) { h.receiver().setReceiverEnabled(false); }, 0.05, "",
         false},
    };
    for (const Case& c : cases) {
        // Hides the fixture's harness. A fresh one per case starts without an image and without
        // the lock or switch-off of the case before.
        ReceiverHarness h;
        MacBluetoothReceiver& receiver = h.start();
        trustDevice(receiver, "phone-1");
        HttpPeer peer(receiver.httpLocalPort(), "127.0.0.2");
        peer.send(kPhoneRequest);
        // The address is entered once the request is admitted, so the wait is measured from there.
        ASSERT_TRUE(h.queue.runUntil([&] {
            return receiver.http.activeHTTPClientSeenByIP.contains("127.0.0.2");
        })) << c.name;
        h.queue.advance(c.waitBefore);
        // Runs any response already queued. Without this a reply made too early would stay unsent
        // and the next check would miss it.
        h.workQueues.runAll();
        EXPECT_FALSE(peer.receive()) << c.name;
        c.change(h);
        h.queue.advance(c.waitAfter);
        const std::string reply = awaitHttpEnd(h, peer);
        if (c.answered) {
            EXPECT_EQ(splitHttpReply(reply).lines[0], "HTTP/1.1 200 OK") << c.name;
            EXPECT_EQ(splitHttpReply(reply).body, c.body) << c.name;
        } else {
            EXPECT_EQ(reply, "") << c.name;
        }
    }
}

}  // namespace
}  // namespace zovovazi::testing
