#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include "control/StateLines.h"
#include "platform/Ipv4Sockets.h"
#include "platform/Unicode.h"
#include "receiver/link/LinkProtocol.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

constexpr std::size_t kDatagramBufferBytes = 1024;
constexpr int kSocketBufferBytes = 262144;
constexpr int kLowLatencyTypeOfService = 0xB8;
constexpr double kKeepAliveRefreshSeconds = 1.0;

void sendDatagram(int fd, std::string_view bytes, const sockaddr_in& to) {
    // The result is not looked at: a lost reply is like a lost datagram.
    ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace

void MacBluetoothReceiver::startSimulatorLoopbackListener() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
    ::setsockopt(fd, IPPROTO_IP, IP_TOS, &kLowLatencyTypeOfService, sizeof kLowLatencyTypeOfService);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    if (!bindToAllInterfaces(fd, services_.ports.udp)) {
        ::close(fd);
        return;
    }
    udp.simulatorSocketFD = fd;
    udp.simulatorReadSource = services_.mainQueue.watchReadable(fd, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->receiveUDPDatagrams();
        }
    });
}

std::uint16_t MacBluetoothReceiver::udpLocalPort() const {
    return boundPort(udp.simulatorSocketFD);
}

void MacBluetoothReceiver::receiveUDPDatagrams() {
    for (;;) {
        char buffer[kDatagramBufferBytes];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received = ::recvfrom(udp.simulatorSocketFD, buffer, sizeof buffer, 0,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 1) {
            return;
        }
        const std::string_view bytes(buffer, static_cast<std::size_t>(received));
        if (isKeepAliveDatagram(bytes)) {
            sendDatagram(udp.simulatorSocketFD, ".", from);
            refreshUDPKeepAlive(ipv4AddressText(from));
            continue;
        }
        // A datagram cut at 1,024 bytes in the middle of a character is not valid text and is dropped.
        const std::optional<std::string> text = unicode::decodeUtf8(bytes);
        if (!text) {
            continue;
        }
        const std::string trimmed = unicode::trimWhitespaceAndNewlines(*text);
        if (trimmed.empty() || !published_.isReceiverEnabled) {
            continue;
        }
        handleIncomingUDPPacket(trimmed, ipv4AddressText(from), from);
    }
}

void MacBluetoothReceiver::refreshUDPKeepAlive(const std::string& senderIP) {
    // Only an admitted phone's keep-alive counts as presence; a pending or blocked one only gets its echo.
    if (!published_.isReceiverEnabled || !udp.activeUDPClientEndpoints.contains(senderIP) ||
        !channels.activityByChannel.contains(ipChannelKey(senderIP))) {
        return;
    }
    const double now = services_.clock.absoluteTime();
    const auto last = udp.lastUdpKeepaliveTouchByIP.find(senderIP);
    if (last != udp.lastUdpKeepaliveTouchByIP.end() && now - last->second < kKeepAliveRefreshSeconds) {
        return;
    }
    udp.lastUdpKeepaliveTouchByIP[senderIP] = now;
    udp.lastUDPClientSeenTime = services_.clock.now();
    channels.lastMobileActivityTime = udp.lastUDPClientSeenTime;
    touchChannelActivity(ipChannelKey(senderIP));
}

void MacBluetoothReceiver::handleIncomingUDPPacket(const std::string& text, const std::string& senderIP,
                                                   const sockaddr_in& endpoint) {
    if (text.empty()) {
        return;
    }
    const LinkLine line = classifyLinkLine(text, LinkTransport::udp);
    if (line.kind == LinkLineKind::hostQuery) {
        if (published_.isReceiverEnabled && !isMacLockedOrInactive()) {
            refreshLocalIPAddress();
            if (udp.simulatorSocketFD >= 0) {
                sendDatagram(udp.simulatorSocketFD, hostBeaconPayload(), endpoint);
            }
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
        udp.lastAppClosedTimeByIP[senderIP] = services_.clock.now();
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
            // The endpoint stays remembered, so that the user's decision can reach the phone.
            sendUDPString("AUTH:PENDING", senderIP);
            return;
        case MacDeviceAuthDecision::allowed:
            break;
    }
    udp.lastUDPClientSeenTime = services_.clock.now();
    seedChannelIfNeeded(channelKey);
    if (line.kind == LinkLineKind::discover || line.kind == LinkLineKind::hello ||
        line.kind == LinkLineKind::sync) {
        channels.lastMobileActivityTime = services_.clock.now();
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

void MacBluetoothReceiver::sendUDPHandshake(const std::string& ip) {
    sendUDPString(hostBeaconPayload(), ip);
    sendUDPString(protoBeaconPayload(), ip);
    sendUDPString("AUTH:OK", ip);
    sendUDPState(ip);
}

void MacBluetoothReceiver::sendUDPString(const std::string& text, const std::string& ip) {
    const auto endpoint = udp.activeUDPClientEndpoints.find(ip);
    if (udp.simulatorSocketFD < 0 || endpoint == udp.activeUDPClientEndpoints.end()) {
        return;
    }
    sendDatagram(udp.simulatorSocketFD, text, endpoint->second);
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
