#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "control/StateLines.h"
#include "platform/Ipv4Sockets.h"
#include "platform/Unicode.h"
#include "receiver/link/LinkProtocol.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

constexpr std::size_t kDatagramBufferBytes = 1024;
// Datagrams taken by one receive call, and handled per wake-up of the read source: the rest waits for the
// next turn of the loop, so that a flood cannot hold the loop.
constexpr unsigned int kDatagramsPerReceive = 32;
constexpr std::size_t kMaxDatagramsPerWake = 256;
// The receive buffer holds a burst of about a thousand full datagrams while the loop is busy.
constexpr int kReceiveBufferBytes = 1 << 20;
constexpr int kSendBufferBytes = 262144;
constexpr int kLowLatencyTypeOfService = 0xB8;
constexpr double kKeepAliveRefreshSeconds = 1.0;
// Addresses that wait for the user's decision, and addresses whose app said it closed, are forgotten after
// this much silence, as channels are.
constexpr double kUnadmittedClientSeconds = 26.0;
constexpr double kClientAgingInterval = 1.0;
constexpr std::size_t kMaxPendingUDPClients = 256;
constexpr std::size_t kMaxClosedAppAddresses = 256;

// Removes the entry with the oldest time other than the kept one, and answers its key.
std::string eraseOldestBut(std::map<std::string, double>& times, const std::string& kept) {
    auto oldest = times.end();
    for (auto it = times.begin(); it != times.end(); ++it) {
        if (it->first != kept && (oldest == times.end() || it->second < oldest->second)) {
            oldest = it;
        }
    }
    if (oldest == times.end()) {
        return {};
    }
    std::string key = oldest->first;
    times.erase(oldest);
    return key;
}

}  // namespace

void MacBluetoothReceiver::startSimulatorLoopbackListener() {
    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.isOpen()) {
        return;
    }
    const int fd = socket.get();
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
    ::setsockopt(fd, IPPROTO_IP, IP_TOS, &kLowLatencyTypeOfService, sizeof kLowLatencyTypeOfService);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    if (!bindToAllInterfaces(fd, services_.ports.udp)) {
        return;
    }
    udp.simulatorSocketFD = std::move(socket);
    udp.simulatorReadSource = services_.mainQueue.watchReadable(fd, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->receiveUDPDatagrams();
        }
    });
}

std::uint16_t MacBluetoothReceiver::udpLocalPort() const {
    return boundPort(udp.simulatorSocketFD.get());
}

void MacBluetoothReceiver::receiveUDPDatagrams() {
    std::array<std::array<char, kDatagramBufferBytes>, kDatagramsPerReceive> buffers;
    std::array<sockaddr_in, kDatagramsPerReceive> senders;
    std::array<iovec, kDatagramsPerReceive> parts;
    std::array<mmsghdr, kDatagramsPerReceive> messages;
    std::size_t handled = 0;
    while (handled < kMaxDatagramsPerWake && udp.simulatorSocketFD.isOpen()) {
        const auto wanted = static_cast<unsigned int>(
            std::min<std::size_t>(kDatagramsPerReceive, kMaxDatagramsPerWake - handled));
        for (unsigned int i = 0; i < wanted; ++i) {
            parts[i] = iovec{buffers[i].data(), buffers[i].size()};
            messages[i] = mmsghdr{};
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int received =
            ::recvmmsg(udp.simulatorSocketFD.get(), messages.data(), wanted, MSG_DONTWAIT, nullptr);
        if (received < 1) {
            return;
        }
        // The replies to the datagrams of this receive leave together after them.
        udp.outbox.hold();
        for (int i = 0; i < received; ++i) {
            // A datagram longer than the buffer arrives cut to its first 1,024 bytes.
            const std::string_view bytes(buffers[i].data(), messages[i].msg_len);
            if (messages[i].msg_hdr.msg_namelen == sizeof(sockaddr_in) && senders[i].sin_family == AF_INET &&
                !bytes.empty()) {
                handleUDPDatagram(bytes, senders[i]);
            }
        }
        udp.outbox.release(udp.simulatorSocketFD.get());
        handled += static_cast<std::size_t>(received);
        if (static_cast<unsigned int>(received) < wanted) {
            return;  // Nothing is left waiting.
        }
    }
}

void MacBluetoothReceiver::handleUDPDatagram(std::string_view bytes, const sockaddr_in& from) {
    if (isKeepAliveDatagram(bytes)) {
        udp.outbox.send(udp.simulatorSocketFD.get(), ".", from);
        refreshUDPKeepAlive(ipv4AddressText(from));
        return;
    }
    // A datagram cut at 1,024 bytes in the middle of a character is not valid text and is dropped.
    if (!unicode::isValidUtf8(bytes) || !published_.isReceiverEnabled) {
        return;
    }
    const std::string trimmed = unicode::trimWhitespaceAndNewlines(bytes);
    if (!trimmed.empty()) {
        handleIncomingUDPPacket(trimmed, ipv4AddressText(from), from);
    }
}

void MacBluetoothReceiver::refreshUDPKeepAlive(const std::string& senderIP) {
    // Only an admitted phone's keep-alive counts as presence; a pending or blocked one only gets its echo.
    if (!published_.isReceiverEnabled || !udp.activeUDPClientEndpoints.contains(senderIP) ||
        !channels.activityByChannel.contains(ipChannelKey(senderIP))) {
        return;
    }
    const double now = services_.clock.uptime();
    const auto last = udp.lastUdpKeepaliveTouchByIP.find(senderIP);
    if (last != udp.lastUdpKeepaliveTouchByIP.end() && now - last->second < kKeepAliveRefreshSeconds) {
        return;
    }
    udp.lastUdpKeepaliveTouchByIP[senderIP] = now;
    udp.lastUDPClientSeenTime = now;
    channels.lastMobileActivityTime = now;
    touchChannelActivity(ipChannelKey(senderIP));
}

void MacBluetoothReceiver::handleIncomingUDPPacket(const std::string& text, const std::string& senderIP,
                                                   const sockaddr_in& endpoint) {
    if (text.empty()) {
        return;
    }
    const LinkLine line = classifyLinkLine(text, LinkTransport::udp);
    if (line.kind == LinkLineKind::hostQuery) {
        // The local address is kept current from the interfaces' address changes.
        if (published_.isReceiverEnabled && !isMacLockedOrInactive() && udp.simulatorSocketFD.isOpen()) {
            udp.outbox.send(udp.simulatorSocketFD.get(), hostBeaconPayload(), endpoint);
        }
        return;
    }
    if (senderIP == "127.0.0.1" ||
        (!identity.localIPAddress.empty() && senderIP == identity.localIPAddress)) {
        // The computer itself: the simulator, while no real controller is around. Its QA lines always get
        // through, so that a QA script can drive the receiver beside a connected phone.
        if (!hasActivePhysicalDevice()) {
            setWatchReady(true, false);
            handleIncomingWatchPacket(text, std::string(kSimulatorChannelKey));
        } else if (text.starts_with(kQaControlPrefix)) {
            handleIncomingWatchPacket(text, std::string(kSimulatorChannelKey));
        }
        return;
    }

    const std::string channelKey = ipChannelKey(senderIP);
    if (line.identity) {
        bindChannelAndMigrateState(channelKey, line.identity->deviceId, line.identity->deviceName);
    }
    if (line.kind == LinkLineKind::transportBle) {
        udp.activeUDPClientEndpoints.erase(senderIP);
        http.activeHTTPClientSeenByIP.erase(senderIP);
        channels.activityByChannel.erase(channelKey);
        pruneStaleChannels();
        return;
    }
    if (line.kind == LinkLineKind::appClosed) {
        udp.lastAppClosedTimeByIP[senderIP] = services_.clock.uptime();
        if (udp.lastAppClosedTimeByIP.size() > kMaxClosedAppAddresses) {
            eraseOldestBut(udp.lastAppClosedTimeByIP, senderIP);
        }
        udp.activeUDPClientEndpoints.erase(senderIP);
        http.activeHTTPClientSeenByIP.erase(senderIP);
        handleIncomingWatchPacket(text, channelKey);
        return;
    }

    udp.lastAppClosedTimeByIP.erase(senderIP);
    udp.activeUDPClientEndpoints[senderIP] = endpoint;
    const auto [deviceId, deviceName] =
        approvalStore().resolveIdentity(channelKey, udpFallbackName(senderIP));
    switch (approvalStore().evaluateAndPromptIfNeeded(deviceId, deviceName)) {
        case MacDeviceAuthDecision::denied:
            sendUDPString("AUTH:DENIED", senderIP);
            udp.activeUDPClientEndpoints.erase(senderIP);
            channels.activityByChannel.erase(channelKey);
            return;
        case MacDeviceAuthDecision::pending:
            // The endpoint stays remembered, so that the user's decision can reach the phone, but a channel
            // admitted before (under another id) ends: a phone that waits for the user gets no slide state.
            channels.activityByChannel.erase(channelKey);
            notePendingUDPClient(senderIP);
            sendUDPString("AUTH:PENDING", senderIP);
            return;
        case MacDeviceAuthDecision::allowed:
            break;
    }
    udp.lastUDPClientSeenTime = services_.clock.uptime();
    seedChannelIfNeeded(channelKey);
    if (line.kind == LinkLineKind::discover || line.kind == LinkLineKind::hello ||
        line.kind == LinkLineKind::sync) {
        channels.lastMobileActivityTime = udp.lastUDPClientSeenTime;
        pruneStaleChannels();
        sendUDPHandshake(senderIP);
        if (line.kind != LinkLineKind::sync) {
            setStatusMessage(
                deviceName + (bluetooth.connectedCentrals.empty() ? " Connected (Wi-Fi)" : " Connected"),
                false);
            return;
        }
    }
    handleIncomingWatchPacket(text, channelKey);
}

void MacBluetoothReceiver::notePendingUDPClient(const std::string& senderIP) {
    udp.pendingClientHeardAt.insert_or_assign(senderIP, services_.clock.uptime());
    if (udp.pendingClientHeardAt.size() <= kMaxPendingUDPClients) {
        return;
    }
    const std::string oldest = eraseOldestBut(udp.pendingClientHeardAt, senderIP);
    if (!channels.activityByChannel.contains(ipChannelKey(oldest))) {
        udp.activeUDPClientEndpoints.erase(oldest);
    }
}

void MacBluetoothReceiver::ageUnadmittedUDPClients(double now) {
    if (now - udp.lastClientAgingTime < kClientAgingInterval) {
        return;
    }
    udp.lastClientAgingTime = now;
    const auto isSilent = [now](const auto& entry) { return now - entry.second > kUnadmittedClientSeconds; };
    std::erase_if(udp.pendingClientHeardAt, [&](const auto& client) {
        const auto& [address, heardAt] = client;
        if (channels.activityByChannel.contains(ipChannelKey(address))) {
            return true;  // Admitted meanwhile: the channel ages it from now on.
        }
        if (!udp.activeUDPClientEndpoints.contains(address)) {
            return true;
        }
        if (isSilent(client)) {
            udp.activeUDPClientEndpoints.erase(address);
            return true;
        }
        return false;
    });
    std::erase_if(udp.lastAppClosedTimeByIP, isSilent);
    std::erase_if(udp.lastUdpKeepaliveTouchByIP,
                  [&](const auto& touch) { return !udp.activeUDPClientEndpoints.contains(touch.first); });
}

void MacBluetoothReceiver::sendUDPHandshake(const std::string& ip) {
    sendUDPString(hostBeaconPayload(), ip);
    sendUDPString(protoBeaconPayload(), ip);
    sendUDPString("AUTH:OK", ip);
    sendUDPState(ip);
}

void MacBluetoothReceiver::sendUDPString(const std::string& text, const std::string& ip) {
    const auto endpoint = udp.activeUDPClientEndpoints.find(ip);
    if (!udp.simulatorSocketFD.isOpen() || endpoint == udp.activeUDPClientEndpoints.end()) {
        return;
    }
    udp.outbox.send(udp.simulatorSocketFD.get(), text, endpoint->second);
}

void MacBluetoothReceiver::sendUDPState(const std::string& ip) {
    // Slide state and notes go only to admitted phones, never to one that waits for the user or is blocked.
    if (!channels.activityByChannel.contains(ipChannelKey(ip))) {
        return;
    }
    sendUDPString(stateLine(), ip);
    sendUDPString(makeAutomationStatusLine(effectiveAutomationDeniedAppName()), ip);
    const std::string notes = cleanNotes(effectiveCurrentSlideNotes());
    if (shouldSendNotesLine(notes, effectiveTotalSlides())) {
        sendUDPString(makeUdpNotesLine(effectiveCurrentSlide(), notes), ip);
    }
}

}  // namespace zovovazi
