/*
 * Performs one blocking HTTPS GET per call through libcurl's easy interface and returns either a
 * status with a body or a failure. Each call builds its own handle, header list and sink, so calls
 * share only the CA file path and libcurl's global state. During the transfer libcurl hands body
 * chunks to a callback that fills the sink up to the caller's limit; afterwards the result code is
 * translated into a failure kind.
 */
#include "platform/linux/CurlHttpsClient.h"

#include <curl/curl.h>

#include <cmath>
#include <memory>

namespace zovovazi {

namespace {

constexpr long kMaxRedirects = 5;
constexpr const char* kHttpsOnly = "https";

struct EasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The body as it arrives, refused once it would pass the limit.
struct BodySink {
    Bytes body;
    std::size_t limit = 0;
    bool overflowed = false;
};

// The body never exceeds the limit, so the subtraction cannot wrap. With a limit of 10 and 8 bytes
// held, a chunk of 3 is refused because 3 > 2, while a chunk of 2 still fits.
std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& sink = *static_cast<BodySink*>(context);
    const std::size_t length = size * count;
    if (length > sink.limit - sink.body.size()) {
        sink.overflowed = true;
        return 0;  // ends the transfer
    }
    sink.body.insert(sink.body.end(), data, data + length);
    return length;
}

long milliseconds(double seconds) {
    return static_cast<long>(std::llround(seconds * 1000.0));
}

// Codes without a case, including the write error that a refused chunk causes, become other.
HttpsFailureKind kindOf(CURLcode code) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
            return HttpsFailureKind::badUrl;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return HttpsFailureKind::unsupportedUrl;
        case CURLE_COULDNT_RESOLVE_HOST:
            return HttpsFailureKind::cannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return HttpsFailureKind::cannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpsFailureKind::timedOut;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return HttpsFailureKind::connectionLost;
        case CURLE_PEER_FAILED_VERIFICATION:
            return HttpsFailureKind::untrustedServer;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
            return HttpsFailureKind::secureConnectionFailed;
        case CURLE_TOO_MANY_REDIRECTS:
            return HttpsFailureKind::tooManyRedirects;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpsFailureKind::tooLarge;
        default:
            return HttpsFailureKind::other;
    }
}

}  // namespace

// Meant to run before any thread starts a transfer: curl_easy_init would otherwise do this setup
// on first use, which is not thread-safe in every libcurl build.
void CurlHttpsClient::initializeLibrary() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlHttpsClient::CurlHttpsClient(std::string caFile) : caFile_(std::move(caFile)) {}

// An HTTP error such as 404 is not a failure here: it comes back with its status and body.
HttpsResponse CurlHttpsClient::get(const HttpsRequest& request) {
    HttpsResponse response;
    const std::unique_ptr<CURL, EasyFree> handle(curl_easy_init());
    const std::unique_ptr<curl_slist, ListFree> headers(
        curl_slist_append(nullptr, "Cache-Control: no-cache"));
    if (handle == nullptr || headers == nullptr) {
        response.failure = HttpsFailure{HttpsFailureKind::other, "The transfer could not be set up."};
        return response;
    }
    CURL* curl = handle.get();
    BodySink sink{{}, request.maxBodyBytes, false};
    char detail[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kHttpsOnly);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kHttpsOnly);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
    // libcurl keeps only the pointer, so the list must outlive the transfer.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // Keeps libcurl from using signals for timeouts, which is unsafe with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.idleTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // This option takes whole seconds and 0 turns the check off, so 0.5 is rounded up to 1.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::ceil(request.idleTimeoutSeconds)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, milliseconds(request.totalTimeoutSeconds));
    // Announced sizes are refused at once; the sink counts what comes without an announcement.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &receiveBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);

    const CURLcode code = curl_easy_perform(curl);
    // Checked before the code, which kindOf would report as other.
    if (sink.overflowed) {
        response.failure = HttpsFailure{HttpsFailureKind::tooLarge, ""};
        return response;
    }
    if (code != CURLE_OK) {
        // libcurl may leave the buffer empty, in which case the generic text for the code is used.
        response.failure = HttpsFailure{kindOf(code), detail[0] != '\0' ? detail : curl_easy_strerror(code)};
        return response;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(sink.body);
    return response;
}

}  // namespace zovovazi
