#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The request side of the slide-preview HTTP server: collecting a request head, reading the values the
// server looks at, query strings and the percent-encoding of header values. One request per connection; the
// method and any body are never looked at.
namespace zovovazi {

// Reading a head stops once more than this many bytes arrived; a read takes at most one chunk, so at most
// the limit plus one chunk is read.
inline constexpr std::size_t kHttpHeadByteLimit = 4095;
inline constexpr std::size_t kHttpReadChunkBytes = 1024;

// The values of a request head that the routes use. Absent headers leave their value empty.
struct HttpRequest {
    std::string path = "/slide.jpg";  // the request target before the first "?", not decoded
    std::string query;                // the request target after the first "?"
    std::string deviceId;             // "x-zovovazi-device-id:", trimmed
    std::string deviceName;           // "x-zovovazi-device-name:", trimmed and percent-decoded
    std::string isolatedTest;         // "x-zovovazi-isolated-test:", trimmed
    std::string ifNoneMatch;          // "if-none-match:", trimmed, double quotes taken off both ends

    friend bool operator==(const HttpRequest&, const HttpRequest&) = default;
};

using HttpQueryDictionary = std::map<std::string, std::string>;

// The bytes of one request head as they arrive. The head ends at the first empty line (CR LF CR LF), found
// in the raw bytes; what follows it is never part of the head.
class HttpHeadBuffer {
  public:
    // Whether to receive more: the head has not ended and the limit has not been passed.
    bool wantsMore() const { return !headEnd_ && bytes_.size() <= kHttpHeadByteLimit; }
    void append(std::string_view chunk);
    // The head up to and including its empty line, or everything received when the empty line has not come.
    std::string_view head() const;
    // Input may still wait on the connection: bytes beyond the head arrived, or the limit was passed first.
    bool mayHoldUnreadInput() const;
    std::size_t size() const { return bytes_.size(); }

  private:
    std::string bytes_;
    std::optional<std::size_t> headEnd_;  // offset just past the empty line
};

// The request in a head. None when the bytes are not UTF-8 or hold nothing but white space: such a
// connection is closed without an answer. Lines end at CR LF; the header names are matched without regard
// to ASCII case, and a later header line replaces an earlier one.
std::optional<HttpRequest> parseHttpRequestHead(std::string_view head);

// "a=1&b&=c": pieces split at "&" (empty ones dropped), each at its first "="; a piece without "=" has the
// value "1". Keys and values are percent-decoded (kept as they are when that fails), keys then lower-cased;
// "+" stays "+". A later key replaces an earlier one.
HttpQueryDictionary parseHTTPQueryDictionary(std::string_view query);

// The text with every "%" and two hexadecimal digits replaced by that byte. None when a "%" is not followed
// by two hexadecimal digits or the result is not UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// A text fit for a header value: line breaks, vertical tabs and form feeds become blanks, the ends are
// trimmed, at most maxChars characters are kept, and everything but letters, marks, numbers and "-", "_",
// ".", "~" is percent-encoded from its UTF-8 bytes.
std::string percentEncodeHTTPHeaderValue(std::string_view text, std::size_t maxChars);

// A response head: the lines joined with CR LF and ended by an empty line.
std::string makeHttpResponseHead(const std::vector<std::string>& lines);

}  // namespace zovovazi
