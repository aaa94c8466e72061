/*
 * Accepts HTTP connections on the main queue, reads their request heads without blocking, and
 * routes the requests to the debug or slide-preview handlers. A connection goes from
 * acceptHTTPConnections into the http.connectionReads table, where socket events and a timer drive
 * it until finishHTTPConnectionRead takes it out and posts the request. Responses are written on a
 * separate queue, so a slow peer does not hold up the main thread. A connection with possible
 * unread input then comes back to the same table in discarding mode.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/Ipv4Sockets.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

constexpr int kListenBacklog = 16;
// Connections taken from the backlog per wake-up of the listening socket.
constexpr int kAcceptsPerWakeUp = 16;
constexpr std::string_view kRecorderPath = "/debug/recorder";
constexpr std::string_view kTelemetryPath = "/debug/telemetry";
constexpr const char* kResponseWritersLabel = "net.zovovazi.mac.http.writer";

}  // namespace

HttpFields::~HttpFields() {
    // The watch ends before the close, so that the main queue is not left watching a closed
    // descriptor. A negative descriptor means that no server was started.
    httpAcceptSource.cancel();
    if (httpServerFD >= 0) {
        ::close(httpServerFD);
    }
}

void MacBluetoothReceiver::startSlidePreviewHTTPServer() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    // Both options have to be set before the bind to have an effect on it.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    if (!bindToAllInterfaces(fd, services_.ports.http) || ::listen(fd, kListenBacklog) != 0) {
        ::close(fd);
        return;
    }
    // Stored only once bind and listen have succeeded; until then the local descriptor is closed
    // on failure.
    http.httpServerFD = fd;
    http.httpAcceptSource = services_.mainQueue.watchReadable(fd, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->acceptHTTPConnections();
        }
    });
}

std::uint16_t MacBluetoothReceiver::httpLocalPort() const {
    return boundPort(http.httpServerFD);
}

// The comparison is by text, and the check for an empty local address keeps an empty client
// address from matching it.
bool MacBluetoothReceiver::isLocalHostOrSimulatorIP(const std::string& ip) const {
    return ip == "127.0.0.1" || ip == "::1" ||
           (!identity.localIPAddress.empty() && ip == identity.localIPAddress);
}

void MacBluetoothReceiver::acceptHTTPConnections() {
    // The limit keeps a burst of connections from occupying the main queue in one go.
    for (int accepted = 0; accepted < kAcceptsPerWakeUp; ++accepted) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(http.httpServerFD, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted call or a peer that gave up while waiting uses up one turn. Other
            // errors, among them an empty backlog, end the round.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        // The connection counts itself before the check: with a limit of 256, the 257th brings the
        // count to 257 and is closed when this pointer goes out of scope.
        auto connection = std::make_shared<HttpConnection>(fd, http.openConnections);
        if (http.openConnections->load() > http.limits.maxOpenConnections) {
            // Closed at once and unanswered; out of the backlog, it cannot wake the listener again.
            continue;
        }
        handleHTTPClient(std::move(connection), ipv4AddressText(peer));
    }
}

void MacBluetoothReceiver::handleHTTPClient(std::shared_ptr<HttpConnection> connection,
                                            const std::string& clientIP) {
    // Returning lets go of the connection, which closes it without a response.
    if (!published_.isReceiverEnabled || isMacLockedOrInactive()) {
        return;
    }
    watchHTTPConnection(std::move(connection), clientIP, false);
}

// Serves both phases: reading a request head, and discarding input after a response, when no
// client address is needed.
void MacBluetoothReceiver::watchHTTPConnection(std::shared_ptr<HttpConnection> connection,
                                               const std::string& clientIP, bool discarding) {
    // Callbacks carry this number and not a pointer, so one that runs after the entry has been
    // removed finds nothing and returns.
    const std::uint64_t id = http.nextConnectionReadId++;
    // Fetched now because the connection is moved into the table entry below.
    const int fd = connection->fd();
    HttpConnectionRead& read = http.connectionReads.try_emplace(id).first->second;
    read.connection = std::move(connection);
    read.clientIP = clientIP;
    read.discarding = discarding;
    read.startedAt = services_.clock.uptime();
    read.lastInputAt = read.startedAt;
    // What has come already is read at once; often the whole head has.
    readHTTPConnection(id);
    // The first read may have finished and removed the entry, which would leave the reference read
    // dangling, so the table is asked before it is used again.
    if (!http.connectionReads.contains(id)) {
        return;
    }
    read.readable = services_.mainQueue.watchReadable(fd, [weak = weak_from_this(), id] {
        if (const auto self = weak.lock()) {
            self->readHTTPConnection(id);
        }
    });
    checkHTTPConnectionTimes(id);
}

// Reads until the socket is empty, the head needs no more or the discard limit is reached. An
// empty socket leaves the entry waiting; the other outcomes finish it.
void MacBluetoothReceiver::readHTTPConnection(std::uint64_t id) {
    const auto found = http.connectionReads.find(id);
    if (found == http.connectionReads.end()) {
        return;
    }
    HttpConnectionRead& read = found->second;
    char chunk[kHttpReadChunkBytes];
    while (read.discarding ? read.discardedBytes < http.limits.discardByteLimit : read.head.wantsMore()) {
        const ssize_t received = ::recv(read.connection->fd(), chunk, sizeof chunk, 0);
        if (received > 0) {
            // Input postpones the silence limit but not the read deadline, which counts from
            // startedAt.
            read.lastInputAt = services_.clock.uptime();
            if (read.discarding) {
                read.discardedBytes += static_cast<std::size_t>(received);
            } else {
                read.head.append(std::string_view(chunk, static_cast<std::size_t>(received)));
            }
            continue;
        }
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;  // More may come.
        }
        break;  // End of stream, or the connection failed.
    }
    // This destroys the entry, so read must not be touched afterwards.
    finishHTTPConnectionRead(id);
}

void MacBluetoothReceiver::checkHTTPConnectionTimes(std::uint64_t id) {
    const auto found = http.connectionReads.find(id);
    if (found == http.connectionReads.end()) {
        return;
    }
    HttpConnectionRead& read = found->second;
    // The earlier limit wins: with a start at 100.0 and input at 102.5, silence would end at 103.5
    // but the deadline is 103.0.
    const double due = std::min(read.lastInputAt + http.limits.silenceSeconds,
                                read.startedAt + http.limits.readDeadlineSeconds);
    const double now = services_.clock.uptime();
    if (now >= due) {
        finishHTTPConnectionRead(id);
        return;
    }
    read.timer = services_.mainQueue.postAfter(due - now, [weak = weak_from_this(), id] {
        if (const auto self = weak.lock()) {
            self->checkHTTPConnectionTimes(id);
        }
    });
}

void MacBluetoothReceiver::finishHTTPConnectionRead(std::uint64_t id) {
    // Taken out of the table; the read ends with this node, and unless the request goes on, so does the
    // connection.
    const auto node = http.connectionReads.extract(id);
    // Nothing is found if the entry was finished before. A discarding entry has had its response,
    // so dropping the node is all that is left to do.
    if (node.empty() || node.mapped().discarding) {
        return;
    }
    const HttpConnectionRead& read = node.mapped();
    // Whatever head has arrived is parsed, also after a timeout or an early end of stream; if it
    // gives no request, the connection closes unanswered.
    std::optional<HttpRequest> request = parseHttpRequestHead(read.head.head());
    if (!request) {
        return;
    }
    read.connection->mayHoldUnreadInput = read.head.mayHoldUnreadInput();
    // The task holds the connection open after the node is gone. Because it is posted, the node's
    // read source and timer are cancelled before a handler can pass the socket to a response
    // writer.
    services_.mainQueue.post([weak = weak_from_this(), connection = read.connection,
                              request = std::move(*request), clientIP = read.clientIP] {
        if (const auto self = weak.lock()) {
            self->handleHTTPRequest(connection, request, clientIP);
        }
    });
}

void MacBluetoothReceiver::handleHTTPRequest(const std::shared_ptr<HttpConnection>& connection,
                                             const HttpRequest& request, const std::string& clientIP) {
    // The state may have changed since the connection was accepted, so it is checked again.
    if (!published_.isReceiverEnabled || isMacLockedOrInactive()) {
        return;
    }
    // The debug paths must match exactly; any other path goes to the slide-preview handler.
    if (request.path == kRecorderPath) {
        handleDebugRecorderRequest(connection, parseHTTPQueryDictionary(request.query), clientIP,
                                   request.deviceId);
    } else if (request.path == kTelemetryPath) {
        handleDebugTelemetryRequest(connection, parseHTTPQueryDictionary(request.query), clientIP,
                                    request.deviceId);
    } else {
        handleSlidePreviewRequest(connection, request, clientIP);
    }
}

void MacBluetoothReceiver::sendHTTPResponse(std::shared_ptr<HttpConnection> connection, std::string head,
                                            Bytes body) {
    // The writers' queue is made with the first response and reused, so a change to
    // limits.responseWriters after that has no effect on it.
    if (!http.responseWriters) {
        http.responseWriters = services_.workQueues.makeConcurrentQueue(
            kResponseWritersLabel, http.limits.responseWriters, QualityOfService::userInitiated);
    }
    // What is left after the response goes back to the main queue to be discarded there; with the receiver
    // gone, the connection just closes.
    auto discardRest = [weak = weak_from_this(),
                        &queue = services_.mainQueue](std::shared_ptr<HttpConnection> rest) {
        // Runs on a writer thread, while the table belongs to the main thread, hence the post. The
        // queue is held by reference and must outlive the writers' tasks.
        queue.post([weak, rest = std::move(rest)] {
            if (const auto self = weak.lock()) {
                self->watchHTTPConnection(rest, {}, true);
            }
        });
    };
    // The limits are copied so that the writer does not read the receiver's fields from its own
    // thread. The lambda is mutable so that the connection can be moved out of it; otherwise the
    // task would keep a holder of its own.
    http.responseWriters->async([connection = std::move(connection), head = std::move(head),
                                 body = std::move(body), limits = http.limits,
                                 discardRest = std::move(discardRest)]() mutable {
        writeHTTPResponse(std::move(connection), head, body, limits, discardRest);
    });
}

}  // namespace zovovazi
