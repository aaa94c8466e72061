/*
 * Serves two debug HTTP requests and the JSON replies they share. The recorder request is limited
 * to local or simulator addresses and starts or stops frame recording. The telemetry request also
 * admits other machines whose device is already allowed, can change capture and attach the
 * receiver's state, and returns a telemetry snapshot. Both end in one sender that serialises the
 * object, measures it and closes the exchange.
 */
#include <string_view>

#include "platform/Unicode.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

constexpr std::string_view kEmptyJsonObject = "{}";

// The value of the key, empty when the key is absent.
std::string_view queryValue(const HttpQueryDictionary& query, const std::string& key) {
    // The view points into the dictionary's own string, so it must not outlive the query. An
    // absent key and a key with an empty value look the same here; callers that must tell them
    // apart use find or contains.
    const auto found = query.find(key);
    return found == query.end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace

void MacBluetoothReceiver::handleDebugRecorderRequest(const std::shared_ptr<HttpConnection>& connection,
                                                      const HttpQueryDictionary& query,
                                                      const std::string& clientIP, const std::string&) {
    // Recording is for the computer's own tools: anyone else's connection closes unanswered.
    if (!isLocalHostOrSimulatorIP(clientIP)) {
        return;
    }
    MacQaFrameRecorder& recorder = services_.frameRecorder;
    // The mode ignores case, so "START" also starts. A missing mode or another value falls through
    // to the stop below.
    if (unicode::lowercased(queryValue(query, "mode")) == "start") {
        const auto dir = query.find("dir");
        const std::optional<std::string> folder =
            recorder.start(dir == query.end() ? recorder.baseFolder() : dir->second, laserOverlay_);
        if (!folder) {
            sendHTTPJSONResponse(
                connection, {{"recording", false}, {"error", "dir must be inside " + recorder.baseFolder()}});
            return;
        }
        // Reports the folder the recorder returned, not the text that was requested.
        sendHTTPJSONResponse(connection, {{"recording", true}, {"dir", *folder}});
        return;
    }
    // Answered once the timestamps file is written, after the last frame's file.
    recorder.stop([weak = weak_from_this(), connection](std::int64_t frames) {
        // The callback keeps the connection alive but holds the receiver only weakly, so a pending
        // stop does not prolong the receiver's life. If the receiver is gone by then, no reply is
        // sent.
        if (const auto self = weak.lock()) {
            self->sendHTTPJSONResponse(connection, {{"recording", false}, {"frames", frames}});
        }
    });
}

void MacBluetoothReceiver::handleDebugTelemetryRequest(const std::shared_ptr<HttpConnection>& connection,
                                                       const HttpQueryDictionary& query,
                                                       const std::string& clientIP,
                                                       const std::string& deviceId) {
    // Another machine needs a device the user allowed; nobody is asked here.
    if (!isLocalHostOrSimulatorIP(clientIP) &&
        approvalStore().evaluateWithoutPrompt(deviceId) != MacDeviceAuthDecision::allowed) {
        sendHTTPResponse(
            connection,
            makeHttpResponseHead({"HTTP/1.1 403 Forbidden", "Content-Length: 0", "Connection: close"}), {});
        return;
    }
    MacDebugTelemetry& telemetry = services_.telemetry;
    // Without the key the setting stays as it was. With it, "1" allows capture and another value,
    // such as "0", disallows it.
    if (query.contains("capture")) {
        telemetry.setAllowCapture(queryValue(query, "capture") == "1");
        // The overlay window's capture exclusion follows at once.
        laserOverlay_->syncAllScreens();
    }
    std::optional<nlohmann::json> receiverState;
    if (queryValue(query, "state") == "1") {
        // The counts are current.
        pruneStaleChannels();
        receiverState = buildDiagnosticStateDictionary(queryValue(query, "pixels") == "1");
    }
    sendHTTPJSONResponse(connection,
                         telemetry.snapshotDictionary(queryValue(query, "reset") == "1", receiverState));
}

void MacBluetoothReceiver::sendHTTPJSONResponse(std::shared_ptr<HttpConnection> connection,
                                                const nlohmann::json& object) {
    std::string body;
    try {
        body = MacDebugTelemetry::serialize(object);
    } catch (const nlohmann::json::exception&) {
        body = kEmptyJsonObject;
    }
    // Built after the body is final, because Content-Length must count its bytes: the fallback
    // "{}" gives 2.
    std::string head = makeHttpResponseHead(
        {"HTTP/1.1 200 OK", "Content-Type: application/json; charset=utf-8",
         "Content-Length: " + std::to_string(body.size()), "Cache-Control: no-store", "Connection: close"});
    sendHTTPResponse(std::move(connection), std::move(head), Bytes(body.begin(), body.end()));
}

}  // namespace zovovazi
