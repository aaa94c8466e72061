/*
 * Turns the raw bytes of an HTTP connection into the values a route needs, and builds the text of
 * a response head. HttpHeadBuffer gathers chunks until the empty line; its head is what
 * parseHttpRequestHead cuts into lines, taking the path and query from the first one and the known
 * headers from each. The query stays encoded there, and parseHTTPQueryDictionary splits and
 * decodes it. Bad percent escapes do not fail a request: the text is then kept as received.
 */
#include "control/HttpRequest.h"

#include <algorithm>
#include <array>

#include "control/StateLines.h"
#include "platform/NumberParsing.h"
#include "platform/Unicode.h"

namespace zovovazi {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

// Only the line is folded to lower case, so the prefix must be given in lower case already.
bool hasPrefixIgnoringAsciiCase(std::string_view line, std::string_view lowerCasePrefix) {
    if (line.size() < lowerCasePrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lowerCasePrefix.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lowerCasePrefix[i]) {
            return false;
        }
    }
    return true;
}

// Takes off every quote at either end but none inside: "a"b" gives a"b. Text made only of quotes
// gives an empty string.
std::string trimQuotes(std::string_view text) {
    const std::size_t first = text.find_first_not_of('"');
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of('"') - first + 1));
}

std::string decodedOrUnchanged(std::string_view text) {
    return percentDecode(text).value_or(std::string(text));
}

// "%" is not in the set, so it is itself encoded and a literal "%41" in a text survives decoding.
bool isHeaderValueCharacter(char32_t c) {
    return unicode::isLetterMarkOrNumber(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

void applyHeaderLine(std::string_view line, HttpRequest& request) {
    // Each header's value and what is done to it once trimmed.
    enum class Field { deviceId, deviceName, isolatedTest, ifNoneMatch };
    static constexpr std::array<std::pair<std::string_view, Field>, 4> kHeaders = {{
        {"x-zovovazi-device-id:", Field::deviceId},
        {"x-zovovazi-device-name:", Field::deviceName},
        {"x-zovovazi-isolated-test:", Field::isolatedTest},
        {"if-none-match:", Field::ifNoneMatch},
    }};
    for (const auto& [prefix, field] : kHeaders) {
        if (!hasPrefixIgnoringAsciiCase(line, prefix)) {
            continue;
        }
        std::string value = unicode::trimWhitespaceAndNewlines(line.substr(prefix.size()));
        switch (field) {
            case Field::deviceId:
                request.deviceId = std::move(value);
                break;
            case Field::deviceName:
                // Trimming came before decoding, so a blank written as %20 at either end of the
                // name is kept.
                request.deviceName = decodedOrUnchanged(value);
                break;
            case Field::isolatedTest:
                request.isolatedTest = std::move(value);
                break;
            case Field::ifNoneMatch:
                request.ifNoneMatch = trimQuotes(value);
                break;
        }
        return;
    }
}

}  // namespace

// Once the end is known, later bytes are only stored: the offset stays at the first empty line,
// and the surplus shows up in mayHoldUnreadInput.
void HttpHeadBuffer::append(std::string_view chunk) {
    if (headEnd_) {
        bytes_.append(chunk);
        return;
    }
    // The empty line may straddle the previous chunk's end.
    const std::size_t searchFrom =
        bytes_.size() >= kHeadEnd.size() - 1 ? bytes_.size() - (kHeadEnd.size() - 1) : 0;
    // searchFrom relies on the length before this append. With 10 bytes held that end in CR LF CR,
    // it is 7; a chunk of a single LF then completes the match at 7, and the head ends at 11.
    bytes_.append(chunk);
    const std::size_t found = bytes_.find(kHeadEnd, searchFrom);
    if (found != std::string::npos) {
        headEnd_ = found + kHeadEnd.size();
    }
}

// The view points into the buffer, so it must not be used after another append.
std::string_view HttpHeadBuffer::head() const {
    const std::string_view bytes(bytes_);
    return headEnd_ ? bytes.substr(0, *headEnd_) : bytes;
}

// A head that ends exactly at the last byte gives false. Without an empty line, 4095 bytes give
// false and 4096 give true.
bool HttpHeadBuffer::mayHoldUnreadInput() const {
    return headEnd_ ? *headEnd_ < bytes_.size() : bytes_.size() > kHttpHeadByteLimit;
}

std::optional<HttpRequest> parseHttpRequestHead(std::string_view head) {
    if (!unicode::isValidUtf8(head) || unicode::trimWhitespaceAndNewlines(head).empty()) {
        return std::nullopt;
    }
    HttpRequest request;
    bool isRequestLine = true;
    for (std::size_t start = 0; start <= head.size();) {
        // The last line may lack a CR LF: find then returns npos, which min turns into the head's
        // size, and the next start lies past the end and stops the loop.
        const std::size_t end = std::min(head.find(kLineEnd, start), head.size());
        const std::string_view line = head.substr(start, end - start);
        if (isRequestLine) {
            isRequestLine = false;
            const std::vector<std::string> pieces = unicode::splitCharacters(line, " ", 0, false);
            // With fewer than two pieces the path keeps its default and the query stays empty.
            if (pieces.size() >= 2) {
                const std::vector<std::string> target = unicode::splitCharacters(pieces[1], "?", 2, true);
                request.path = target[0];
                request.query = target.size() > 1 ? target[1] : std::string();
            }
        }
        // The request line is tested as a header line as well.
        applyHeaderLine(line, request);
        start = end + kLineEnd.size();
    }
    return request;
}

HttpQueryDictionary parseHTTPQueryDictionary(std::string_view query) {
    HttpQueryDictionary dictionary;
    for (const std::string& piece : unicode::splitCharacters(query, "&", 0, false)) {
        // Splitting comes before decoding, so an encoded "&" or "=" stays part of its key or
        // value. "a=b=c" gives a the value "b=c", and "a=" gives an empty value, not "1".
        const std::vector<std::string> parts = unicode::splitCharacters(piece, "=", 2, true);
        const std::string value = parts.size() > 1 ? decodedOrUnchanged(parts[1]) : std::string("1");
        dictionary[unicode::lowercased(decodedOrUnchanged(parts[0]))] = value;
    }
    return dictionary;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        const int high = i + 1 < text.size() ? numbers::hexDigitValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? numbers::hexDigitValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        decoded += static_cast<char>(high * 16 + low);
        // Together with the loop's own step this passes the whole escape, so decoded bytes are not
        // decoded again: "%2541" gives "%41".
        i += 2;
    }
    // Checked on the whole result, since one character may be spread over several escapes, as in
    // "%C3%A9".
    if (!unicode::isValidUtf8(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

// The cut comes before the encoding, so no escape is split and the result may be longer than
// maxChars: "a b" with a limit of 3 becomes "a%20b".
std::string percentEncodeHTTPHeaderValue(std::string_view text, std::size_t maxChars) {
    return unicode::percentEncode(unicode::characterPrefix(cleanNotes(text), maxChars),
                                  isHeaderValueCharacter);
}

// An empty string among the lines would end the head early.
std::string makeHttpResponseHead(const std::vector<std::string>& lines) {
    std::string head;
    for (const std::string& line : lines) {
        head += line;
        head += kLineEnd;
    }
    head += kLineEnd;
    return head;
}

}  // namespace zovovazi
