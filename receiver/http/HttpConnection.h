#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "control/HttpRequest.h"
#include "platform/Bytes.h"
#include "platform/MainQueue.h"

// The connections of the slide-preview HTTP server: their limits, the socket that closes with its last
// holder, the state of a connection the main queue reads from, and the writing of a response.
namespace zovovazi {

// What one connection may cost. Tests lower them.
struct HttpServerLimits {
    // Connections open at once, from the accept to the close; one accepted beyond them is closed unanswered.
    std::size_t maxOpenConnections = 256;
    // Reading a request head ends this long after the accept, and discarding what still comes after a
    // response this long after it began; either ends sooner after this long without input.
    double readDeadlineSeconds = 3.0;
    double silenceSeconds = 1.0;
    // After a response, at most this much input is read and thrown away before the connection closes.
    std::size_t discardByteLimit = 64 * 1024;
    // One send may wait this long for room, the whole response this long; then the connection is closed.
    double sendTimeoutSeconds = 2.0;
    double responseDeadlineSeconds = 10.0;
    // Threads that write responses.
    std::size_t responseWriters = 4;
};

// How many connections are open; shared with the connections, which may close on any thread.
using HttpConnectionCount = std::atomic<std::size_t>;

// One accepted connection. It counts itself open from its construction and closes its socket when its last
// holder lets go of it, on whichever thread that is, so each socket is closed exactly once.
class HttpConnection {
  public:
    HttpConnection(int fd, std::shared_ptr<HttpConnectionCount> openConnections);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    int fd() const { return fd_; }

    // Input may still wait after the request head (bytes beyond it came, or its size limit was reached):
    // after the response the connection is shut down for sending and what comes is discarded before it
    // closes, so that the close does not reset the connection under the unread response. Set by the main
    // thread before the response is handed on.
    bool mayHoldUnreadInput = false;

  private:
    int fd_;
    std::shared_ptr<HttpConnectionCount> openConnections_;
};

// A connection the main queue reads from: first its request head, and after a response that left input
// unread, whatever still comes, which is discarded. Main thread only.
struct HttpConnectionRead {
    HttpConnectionRead() = default;
    // Stops the read source and the timer before the socket can close.
    ~HttpConnectionRead();
    HttpConnectionRead(const HttpConnectionRead&) = delete;
    HttpConnectionRead& operator=(const HttpConnectionRead&) = delete;

    std::shared_ptr<HttpConnection> connection;
    std::string clientIP;
    bool discarding = false;
    HttpHeadBuffer head;
    std::size_t discardedBytes = 0;
    double startedAt = 0;    // uptime
    double lastInputAt = 0;  // uptime
    TaskHandle readable;
    TaskHandle timer;
};

// Sends every byte, each send waiting at most sendTimeoutSeconds for room and none starting after the
// deadline. A send interrupted by a signal is retried; a write to a closed peer raises no signal. Returns
// whether every byte was sent. The socket must be in blocking mode.
bool sendAllBytes(int fd, std::span<const std::uint8_t> bytes, std::chrono::steady_clock::time_point deadline,
                  double sendTimeoutSeconds);

// Writes a response: the head, then the body when there is one. When the connection may hold unread input
// and the response went out whole, shuts its sending side and hands it to discardRest; otherwise the
// connection closes when the caller lets go of it. Runs on a response writer.
void writeHTTPResponse(std::shared_ptr<HttpConnection> connection, const std::string& head, const Bytes& body,
                       const HttpServerLimits& limits,
                       const std::function<void(std::shared_ptr<HttpConnection>)>& discardRest);

}  // namespace zovovazi
