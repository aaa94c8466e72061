#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zovovazi::testing {

class ManualMainQueue;

// A client of the HTTP server, as a TCP connection from a loopback address to 127.0.0.1: 127.0.0.2 stands
// for a phone on the LAN, 127.0.0.1 for the computer itself.
class HttpPeer {
  public:
    // Connects at once; a receive buffer size other than 0 is set before connecting.
    explicit HttpPeer(std::uint16_t port, const std::string& address = "127.0.0.2",
                      int receiveBufferBytes = 0);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    bool isConnected() const { return fd_ >= 0; }
    void send(std::string_view bytes);
    // Takes what has arrived, without waiting; returns whether the server has ended the stream.
    bool receive();
    // Runs the receiver's queue, and pump after every round when given, until the server ends the stream
    // (2 s of real time at most). Returns everything the server sent.
    const std::string& awaitEnd(ManualMainQueue& queue, const std::function<void()>& pump = {});
    // Closes this side.
    void close();

    const std::string& received() const { return received_; }
    bool ended() const { return ended_; }
    // The stream ended with a reset instead of an orderly close.
    bool wasReset() const { return reset_; }

  private:
    int fd_ = -1;
    std::string received_;
    bool ended_ = false;
    bool reset_ = false;
};

// A response split into its head lines (without the empty line) and its body.
struct HttpReply {
    std::vector<std::string> lines;
    std::string body;
};
HttpReply splitHttpReply(const std::string& bytes);

}  // namespace zovovazi::testing
