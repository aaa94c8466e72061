/*
 * Answers HTTP requests for the current slide image. A request first passes the approval check,
 * which for an ordinary phone also updates the activity records, then the screen sharing switch,
 * and it may raise the capture width. It then waits on the main queue in short steps until the
 * shared cache capture.cachedSlideJPEG holds an image or the steps run out. The answer carries the
 * slide state in its headers, with the image as a 200 or without it as a 304 when the client's tag
 * still matches.
 */
#include <algorithm>
#include <string_view>
#include <vector>

#include "control/BleImagePackets.h"
#include "control/MacHttpETag.h"
#include "platform/NumberParsing.h"
#include "receiver/link/LinkProtocol.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

// A phone whose app reported closing this recently is not answered: its last requests are stragglers.
constexpr double kAppClosedQuietSeconds = 1.8;
// The wait for a first image after the stream was started: at most this many steps of this length.
constexpr int kImageWaitSteps = 7;
constexpr double kImageWaitStepSeconds = 0.05;
// A phone's "w" raises the capture width when it asks for at least the minimum; the width is capped.
constexpr std::int64_t kMinimumRequestedWidth = 1200;
constexpr std::int64_t kMaximumCaptureWidth = 1600;
constexpr std::size_t kNotesHeaderCharacters = 500;
constexpr std::size_t kDeniedAppHeaderCharacters = 80;

// Content-Length: 0 matches the empty body that both callers pass along with this head.
std::string authResponseHead(std::string_view status, std::string_view auth) {
    return makeHttpResponseHead({std::string(status), "X-Zovovazi-Auth: " + std::string(auth),
                                 "Content-Length: 0", "Connection: close"});
}

// A line break inside a header value would end that header early, so each CR and each LF becomes
// one space: "A\r\nB" turns into "A  B", with two spaces.
std::string withoutLineBreaks(std::string text) {
    std::ranges::replace(text, '\r', ' ');
    std::ranges::replace(text, '\n', ' ');
    return text;
}

}  // namespace

void MacBluetoothReceiver::handleSlidePreviewRequest(std::shared_ptr<HttpConnection> connection,
                                                     const HttpRequest& request,
                                                     const std::string& clientIP) {
    const bool isolated = request.isolatedTest == "1";
    MacDeviceAuthDecision decision = MacDeviceAuthDecision::pending;
    if (isolated) {
        // QA tools fetch images without touching the bookkeeping of phones, and never prompt.
        decision = approvalStore().evaluateWithoutPrompt(request.deviceId);
    } else {
        const double now = services_.clock.uptime();
        if (isLocalHostOrSimulatorIP(clientIP)) {
            if (hasActivePhysicalDevice()) {
                return;  // While a real controller is about, the computer's own requests are ignored.
            }
        } else if (const auto closed = udp.lastAppClosedTimeByIP.find(clientIP);
                   closed != udp.lastAppClosedTimeByIP.end() &&
                   now - closed->second < kAppClosedQuietSeconds) {
            // For an app closed at uptime 10.0, a request at 11.5 ends here and one at 12.0 goes
            // on. Local clients take the branch above and skip this test.
            return;
        }
        const std::string channelKey = ipChannelKey(clientIP);
        const std::string fallbackName =
            request.deviceName.empty() ? udpFallbackName(clientIP) : request.deviceName;
        // Binding has to come before resolveIdentity, which looks the device up by channel key;
        // otherwise the decision below would not concern the id that this request announced.
        if (!request.deviceId.empty()) {
            bindChannelAndMigrateState(channelKey, request.deviceId, fallbackName);
        }
        const auto [deviceId, deviceName] = approvalStore().resolveIdentity(channelKey, fallbackName);
        decision = approvalStore().evaluateAndPromptIfNeeded(deviceId, deviceName);
        if (decision == MacDeviceAuthDecision::denied) {
            // A refusal removes the marks of an active client that an allowed request sets below;
            // a pending decision leaves both records as they are.
            http.activeHTTPClientSeenByIP.erase(clientIP);
            channels.activityByChannel.erase(channelKey);
        } else if (decision == MacDeviceAuthDecision::allowed) {
            http.activeHTTPClientSeenByIP[clientIP] = now;
            seedChannelIfNeeded(channelKey);
            touchChannelActivity(channelKey);
            pruneStaleChannels();
            channels.lastMobileActivityTime = now;
        }
    }
    switch (decision) {
        // The two answering cases move the connection away and so must return; the allowed case
        // leaves it intact for the code below.
        case MacDeviceAuthDecision::pending:
            sendHTTPResponse(std::move(connection), authResponseHead("HTTP/1.1 401 Unauthorized", "PENDING"),
                             {});
            return;
        case MacDeviceAuthDecision::denied:
            sendHTTPResponse(std::move(connection), authResponseHead("HTTP/1.1 403 Forbidden", "DENIED"), {});
            return;
        case MacDeviceAuthDecision::allowed:
            break;
    }

    if (!published_.isScreenSharingEnabled) {
        sendHTTPResponse(std::move(connection),
                         makeHttpResponseHead({"HTTP/1.1 204 No Content", "X-Screen-Sharing: 0",
                                               "Content-Length: 0", "Connection: close"}),
                         {});
        return;
    }
    const HttpQueryDictionary query = parseHTTPQueryDictionary(request.query);
    if (const auto width = query.find("w"); width != query.end()) {
        const std::optional<std::int64_t> requested = numbers::parseInt64(width->second);
        // The width only grows here. From 1280, w=1920 is cut to 1600 and stored; a later w=1300
        // leaves 1600, and w=1000 or text that is no number is ignored. This has to happen before
        // the stream is ensured below, so that the new width takes effect for this request.
        if (requested && *requested >= kMinimumRequestedWidth) {
            capture.desiredCaptureWidth = static_cast<int>(std::max<std::int64_t>(
                capture.desiredCaptureWidth, std::min(*requested, kMaximumCaptureWidth)));
        }
    }

    SlidePreviewRequest preview{std::move(connection), request, !isolated};
    // Without the permission there is no stream to wait for, so the request is served at once from
    // the cache or the test presentation.
    if (!services_.permissions.hasScreenCaptureAccess()) {
        serveSlidePreview(preview);
        return;
    }
    // Starts the stream, or restarts it when the width changed, then waits for its first image.
    ensureContinuousScreenStream(std::nullopt, false);
    awaitSlideImage(std::move(preview), kImageWaitSteps);
}

void MacBluetoothReceiver::awaitSlideImage(SlidePreviewRequest preview, int waitsLeft) {
    if (!capture.cachedSlideJPEG.empty() || waitsLeft == 0) {
        serveSlidePreview(preview);
        return;
    }
    // The weak pointer keeps a waiting request from prolonging the receiver's life. The lambda is
    // not mutable, so its preview is const and each step hands on a copy.
    http.slideImageWaits.add(services_.mainQueue.postAfter(
        kImageWaitStepSeconds, [weak = weak_from_this(), preview = std::move(preview), waitsLeft] {
            // The screen is not given out once the receiver was disabled or the computer locked meanwhile.
            const auto self = weak.lock();
            if (!self || !self->published_.isReceiverEnabled || self->isMacLockedOrInactive()) {
                return;
            }
            self->awaitSlideImage(preview, waitsLeft - 1);
        }));
}

void MacBluetoothReceiver::serveSlidePreview(const SlidePreviewRequest& preview) {
    // The visible test presentation fills an image that the screen did not give.
    if (capture.cachedSlideJPEG.empty() && isTestDeckVisible()) {
        cacheTestDeckSlideImage();
    }
    const Bytes& image = capture.cachedSlideJPEG;
    // An isolated request must not get here, as it would cancel image transfers that a real phone
    // still waits for over Bluetooth.
    if (!image.empty() && preview.servesPhone) {
        // A phone that pulls images needs no Bluetooth transfer of them.
        capture.lastHTTPPreviewServedTime = services_.clock.uptime();
        removeQueuedImagePackets(capture.outgoingBLEImagePackets);
        capture.hasPendingBLERetransmit = false;
    }

    const std::string& deniedApp = effectiveAutomationDeniedAppName();
    // Both the 304 and the 200 carry these lines, so a phone learns of a new slide number or new
    // notes even when the image is unchanged.
    const std::vector<std::string> slideLines = {
        "X-Zovovazi-Proto: " + std::to_string(kControllerProtocolVersion),
        "X-Slide-Current: " + std::to_string(effectiveCurrentSlide()),
        "X-Slide-Total: " + std::to_string(effectiveTotalSlides()),
        "X-Slide-App: " + withoutLineBreaks(effectiveActiveAppName()),
        "X-Slide-Notes: " +
            percentEncodeHTTPHeaderValue(effectiveCurrentSlideNotes(), kNotesHeaderCharacters),
        "X-Notes-Auth: " + (deniedApp.empty() ? std::string("OK")
                                              : "DENIED:" + percentEncodeHTTPHeaderValue(
                                                                deniedApp, kDeniedAppHeaderCharacters)),
        std::string("X-Screen-Sharing: ") + (effectiveScreenSharingAvailable() ? "1" : "0"),
    };
    const std::string& tag = http.slideImageTag.computeHex(image);
    const std::string tagLine = "ETag: \"" + tag + "\"";

    std::vector<std::string> lines;
    // Two empty strings would compare as equal, so an empty tag is ruled out first. The comparison
    // uses the tag without the quotes that tagLine adds, so ifNoneMatch has to hold the bare
    // value.
    if (!tag.empty() && tag == preview.request.ifNoneMatch) {
        lines = {"HTTP/1.1 304 Not Modified", tagLine};
        lines.insert(lines.end(), slideLines.begin(), slideLines.end());
        lines.insert(lines.end(), {"Content-Length: 0", "Connection: close"});
        sendHTTPResponse(preview.connection, makeHttpResponseHead(lines), {});
        return;
    }
    // The image may still be empty here, when the wait ran out and no test presentation helped;
    // the length is then 0.
    lines = {"HTTP/1.1 200 OK", "Content-Type: image/jpeg", "Content-Length: " + std::to_string(image.size()),
             tagLine};
    lines.insert(lines.end(), slideLines.begin(), slideLines.end());
    lines.insert(lines.end(), {"Cache-Control: no-store", "Connection: close"});
    sendHTTPResponse(preview.connection, makeHttpResponseHead(lines), image);
}

}  // namespace zovovazi
