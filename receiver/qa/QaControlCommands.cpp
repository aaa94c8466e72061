#include <string_view>
#include <vector>

#include "control/WatchCommand.h"
#include "platform/Unicode.h"
#include "receiver/MacBluetoothReceiver.h"
#include "receiver/link/LinkProtocol.h"

namespace zovovazi {

namespace {

// Simulated HTTP peers live in the documentation block 198.51.100.0/24: peer n is "198.51.100." + n as sent.
constexpr std::string_view kSimulatedPeerAddressPrefix = "198.51.100.";

// The prefixes of the upper-cased payload, tested in this order.
constexpr std::string_view kKeyModePrefix = "KEYMODE:";
constexpr std::string_view kSharingPrefix = "SHARING:";
constexpr std::string_view kApprovalPrefix = "APPROVAL:";
constexpr std::string_view kSimPeerPrefix = "SIM_PEER:";
constexpr std::string_view kSimPeerControlPrefix = "SIM_PEER_CTRL:";
constexpr std::string_view kSimPeerClosePrefix = "SIM_PEER_CLOSE:";

std::string simulatedPeerAddress(std::string_view number) {
    return std::string(kSimulatedPeerAddressPrefix) + std::string(number);
}

// The peer number after the prefix's characters of the line as sent, trimmed of spaces and tabs; the
// prefix is ASCII, so its length is its number of characters.
std::string peerNumberAfter(std::string_view text, std::string_view prefix) {
    return unicode::trimSpacesAndTabs(text.substr(unicode::characterPrefix(text, prefix.size()).size()));
}

// The argument of an upper-cased line after its prefix, trimmed of spaces and tabs.
std::string argumentAfter(std::string_view upper, std::string_view prefix) {
    return unicode::trimSpacesAndTabs(upper.substr(prefix.size()));
}

MacPresentationMode keyModeNamed(std::string_view name) {
    if (name == "PAGEDOWN" || name == "PDF") {
        return MacPresentationMode::pdfAndDocs;
    }
    if (name == "SPACE" || name == "SPACEBAR") {
        return MacPresentationMode::spacebarMode;
    }
    return MacPresentationMode::standardSlides;
}

}  // namespace

void MacBluetoothReceiver::handleQaControlPacket(const std::string& payload,
                                                 const std::string& sourceChannel) {
    const std::string text = unicode::trimWhitespaceAndNewlines(payload);
    const std::string upper = unicode::uppercased(text);
    // Trust decisions and simulated peers decide who may connect: only the machine's own QA script may
    // change them, never an admitted controller.
    const bool fromSimulator = sourceChannel == kSimulatorChannelKey;

    if (upper.starts_with(kKeyModePrefix)) {
        setSelectedMode(keyModeNamed(argumentAfter(upper, kKeyModePrefix)));
        return;
    }
    if (upper.starts_with(kSharingPrefix)) {
        const bool enabled = parseBooleanArgument(argumentAfter(upper, kSharingPrefix));
        if (published_.isScreenSharingEnabled != enabled) {
            publish(&PublishedValues::isScreenSharingEnabled, enabled);
        }
        pollPresentationState(true);
        return;
    }
    if (upper.starts_with(kApprovalPrefix)) {
        const std::vector<std::string> fields = unicode::splitCharacters(text, ":", 3, true);
        if (!fromSimulator || fields.size() < 3) {
            return;
        }
        const std::string decision = unicode::uppercased(unicode::trimSpacesAndTabs(fields[1]));
        const std::string deviceId = unicode::trimSpacesAndTabs(fields[2]);
        if (deviceId.empty()) {
            return;
        }
        if (decision == "BLOCK") {
            approvalStore_->setDecisionDirect(deviceId, "QA Blocked Device",
                                              MacApprovalUserChoice::noOneHour);
        } else if (decision == "ALLOW") {
            approvalStore_->setDecisionDirect(deviceId, "QA Allowed Device",
                                              MacApprovalUserChoice::yesOneHour);
        } else if (decision == "CLEAR") {
            approvalStore_->revokeRules(deviceId);
        }
        return;
    }
    if (upper.starts_with(kSimPeerPrefix)) {
        const std::vector<std::string> fields = unicode::splitCharacters(text, ":", 5, true);
        if (!fromSimulator || fields.size() < 5) {
            return;
        }
        const std::string address = simulatedPeerAddress(unicode::trimSpacesAndTabs(fields[1]));
        const std::string role = unicode::trimSpacesAndTabs(fields[3]);
        http.activeHTTPClientSeenByIP[address] = services_.clock.uptime();
        bindChannelAndMigrateState(ipChannelKey(address), unicode::trimSpacesAndTabs(fields[2]),
                                   "QA Peer (" + role + ")");
        pruneStaleChannels();
        return;
    }
    if (upper.starts_with(kSimPeerControlPrefix)) {
        if (!fromSimulator) {
            return;
        }
        const std::string address = simulatedPeerAddress(peerNumberAfter(text, kSimPeerControlPrefix));
        http.activeHTTPClientSeenByIP[address] = services_.clock.uptime();
        pruneStaleChannels();
        return;
    }
    if (upper.starts_with(kSimPeerClosePrefix)) {
        if (!fromSimulator) {
            return;
        }
        const std::string address = simulatedPeerAddress(peerNumberAfter(text, kSimPeerClosePrefix));
        http.activeHTTPClientSeenByIP.erase(address);
        // Exactly as if that phone had reported closing.
        handleIncomingWatchPacket("APP:CLOSED", ipChannelKey(address));
    }
}

}  // namespace zovovazi
