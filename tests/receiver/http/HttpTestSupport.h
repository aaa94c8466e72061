#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/HttpPeer.h"
#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {

using Lines = std::vector<std::string>;

inline const std::string kPendingReply =
    "HTTP/1.1 401 Unauthorized\r\nX-Zovovazi-Auth: PENDING\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline const std::string kDeniedReply =
    "HTTP/1.1 403 Forbidden\r\nX-Zovovazi-Auth: DENIED\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// The tag of the image "abc".
inline const std::string kAbcTag = "e71fa2190541574b";

// A request head for the target with these header lines.
inline std::string httpGet(const std::string& target, const Lines& headers = {}) {
    std::string head = "GET " + target + " HTTP/1.1\r\nHost: mac.local\r\n";
    for (const std::string& header : headers) {
        head += header + "\r\n";
    }
    return head + "\r\n";
}

// Runs the receiver's queues until the connection ends; the response writers run on the test's thread
// unless the harness was given real work queues.
inline const std::string& awaitHttpEnd(ReceiverHarness& h, HttpPeer& peer) {
    if (h.workQueueService == &h.workQueues) {
        return peer.awaitEnd(h.queue, [&h] { h.workQueues.runAll(); });
    }
    return peer.awaitEnd(h.queue);
}

// Sends the bytes from the address and returns everything the receiver sent before it ended the
// connection.
inline std::string httpExchange(ReceiverHarness& h, const std::string& bytes,
                                const std::string& from = "127.0.0.2") {
    HttpPeer peer(h.receiver().httpLocalPort(), from);
    EXPECT_TRUE(peer.isConnected());
    peer.send(bytes);
    const std::string reply = awaitHttpEnd(h, peer);
    EXPECT_TRUE(peer.ended()) << bytes;
    return reply;
}

inline void trustDevice(MacBluetoothReceiver& receiver, const std::string& deviceId) {
    receiver.approvalStore().setDecisionDirect(deviceId, "Ana's Phone", MacApprovalUserChoice::always);
}

}  // namespace zovovazi::testing
