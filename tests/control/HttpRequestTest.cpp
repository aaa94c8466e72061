#include "control/HttpRequest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "control/MacHttpETag.h"
#include "platform/Bytes.h"

namespace zovovazi {
namespace {

HttpRequest withPath(std::string path, std::string query = "") {
    HttpRequest request;
    request.path = std::move(path);
    request.query = std::move(query);
    return request;
}

HttpRequest with(HttpRequest request, std::string HttpRequest::*field, std::string value) {
    request.*field = std::move(value);
    return request;
}

TEST(HttpRequestTest, HeadsGiveTheRequestValues) {
    const HttpRequest slide = withPath("/slide.jpg");
    struct Case {
        std::string head;
        std::optional<HttpRequest> expected;
    };
    const Case cases[] = {
        {"GET /slide.jpg HTTP/1.1\r\nHost: 10.0.0.2\r\n\r\n", slide},
        {"POST /anything?w=1300 HTTP/1.1\r\n\r\n", withPath("/anything", "w=1300")},
        // One token: the default path.
        {"GET\r\n\r\n", slide},
        // The target is split at its first "?" and neither decoded nor normalised.
        {"GET /a%20b/../c?x=1?y HTTP/1.1\r\n\r\n", withPath("/a%20b/../c", "x=1?y")},
        {"GET  /spaced   HTTP/1.1\r\n\r\n", withPath("/spaced")},
        // Lines that end with line feeds alone are one line: no header is recognised.
        {"GET /a HTTP/1.1\nX-Zovovazi-Device-Id: abc\n\n", withPath("/a")},
        // Header names in any case; values trimmed.
        {"GET /slide.jpg HTTP/1.1\r\nX-ZOVOVAZI-DEVICE-ID:  abc \r\n\r\n",
         with(slide, &HttpRequest::deviceId, "abc")},
        {"GET /slide.jpg HTTP/1.1\r\nx-zovovazi-isolated-test: 1\t\r\n\r\n",
         with(slide, &HttpRequest::isolatedTest, "1")},
        // The device name is percent-decoded, or kept as it came when it is not valid percent-encoding.
        {"GET /slide.jpg HTTP/1.1\r\nX-Zovovazi-Device-Name: Anna%27s%20Phone\r\n\r\n",
         with(slide, &HttpRequest::deviceName, "Anna's Phone")},
        {"GET /slide.jpg HTTP/1.1\r\nX-Zovovazi-Device-Name: 100%\r\n\r\n",
         with(slide, &HttpRequest::deviceName, "100%")},
        {"GET /slide.jpg HTTP/1.1\r\nX-Zovovazi-Device-Name: Anna%E9\r\n\r\n",
         with(slide, &HttpRequest::deviceName, "Anna%E9")},
        // Double quotes come off both ends; a weak tag or a list keeps its inner quotes.
        {"GET /slide.jpg HTTP/1.1\r\nIf-None-Match: \"e71fa2190541574b\"\r\n\r\n",
         with(slide, &HttpRequest::ifNoneMatch, "e71fa2190541574b")},
        {"GET /slide.jpg HTTP/1.1\r\nif-none-match: e71fa2190541574b\r\n\r\n",
         with(slide, &HttpRequest::ifNoneMatch, "e71fa2190541574b")},
        {"GET /slide.jpg HTTP/1.1\r\nIf-None-Match: W/\"abc\"\r\n\r\n",
         with(slide, &HttpRequest::ifNoneMatch, "W/\"abc")},
        {"GET /slide.jpg HTTP/1.1\r\nIf-None-Match: \"a\", \"b\"\r\n\r\n",
         with(slide, &HttpRequest::ifNoneMatch, "a\", \"b")},
        // A later header line wins; the request line is tested as a header line too.
        {"GET / HTTP/1.1\r\nX-Zovovazi-Device-Id: one\r\nX-Zovovazi-Device-Id: two\r\n\r\n",
         with(withPath("/"), &HttpRequest::deviceId, "two")},
        {"X-Zovovazi-Device-Id:abc\r\n\r\n", with(slide, &HttpRequest::deviceId, "abc")},
        // A head whose empty line never came is read the same way.
        {"GET /partial HTTP/1.1\r\nX-Zovovazi-Device-Id: abc",
         with(withPath("/partial"), &HttpRequest::deviceId, "abc")},
        // Nothing but white space, or bytes that are not UTF-8: no request.
        {" \r\n\t\r\n\r\n", std::nullopt},
        {"", std::nullopt},
        {"GET /\xff HTTP/1.1\r\n\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseHttpRequestHead(c.head), c.expected) << c.head;
    }
}

TEST(HttpRequestTest, TheHeadEndsAtItsEmptyLineAndLeavesWhatFollows) {
    const std::string head = "GET /slide.jpg HTTP/1.1\r\nX-Zovovazi-Device-Id: phone\r\n\r\n";
    const std::string filler(1024, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::string expectedHead;
        bool wantsMore;
        bool mayHoldUnreadInput;
    };
    const Case cases[] = {
        {"whole head", {head}, head, false, false},
        {"empty line across chunks",
         {head.substr(0, head.size() - 1), head.substr(head.size() - 1)},
         head,
         false,
         false},
        {"half a head", {head.substr(0, 20)}, head.substr(0, 20), true, false},
        // What follows the head is not part of it: a pipelined request cannot override its headers, and a
        // binary body cannot make the head unreadable.
        {"pipelined request",
         {head + "GET / HTTP/1.1\r\nX-Zovovazi-Device-Id: other\r\nIf-None-Match: x\r\n\r\n"},
         head,
         false,
         true},
        {"binary body", {head + std::string("\xff\xfe\x00\x01", 4)}, head, false, true},
        {"more after the end", {head, "late"}, head, false, true},
        // Past the limit reading stops, with what came as the head.
        {"limit", {filler, filler, filler, filler}, filler + filler + filler + filler, false, true},
        {"just within the limit",
         {filler, filler, filler, filler.substr(1)},
         filler + filler + filler + filler.substr(1),
         true,
         false},
    };
    for (const Case& c : cases) {
        HttpHeadBuffer buffer;
        for (const std::string& chunk : c.chunks) {
            buffer.append(chunk);
        }
        EXPECT_EQ(buffer.head(), c.expectedHead) << c.name;
        EXPECT_EQ(buffer.wantsMore(), c.wantsMore) << c.name;
        EXPECT_EQ(buffer.mayHoldUnreadInput(), c.mayHoldUnreadInput) << c.name;
    }

    HttpHeadBuffer pipelined;
    pipelined.append(head + "GET / HTTP/1.1\r\nX-Zovovazi-Device-Id: other\r\n\r\n");
    EXPECT_EQ(parseHttpRequestHead(pipelined.head())->deviceId, "phone");
}

TEST(HttpRequestTest, QueryStrings) {
    struct Case {
        const char* query;
        HttpQueryDictionary expected;
    };
    const Case cases[] = {
        {"w=1300&W=1400&flag&=x", {{"w", "1400"}, {"flag", "1"}, {"", "x"}}},
        {"", {}},
        {"&&a=1&&", {{"a", "1"}}},
        {"a=1=2&b=", {{"a", "1=2"}, {"b", ""}}},
        // Keys and values are decoded, keys then lower-cased; "+" is not a space.
        {"N%41me=J%C3%A9r%C3%B4me&%C3%89T%C3%89=1", {{"name", "Jérôme"}, {"été", "1"}}},
        {"q=a+b%2Bc", {{"q", "a+b+c"}}},
        {"dir=%2Ftmp%2Fqa", {{"dir", "/tmp/qa"}}},
        // Malformed escapes and escapes to bytes that are not UTF-8 stay as they are.
        {"bad=%zz&k%=1&v=%ff&cut=%4", {{"bad", "%zz"}, {"k%", "1"}, {"v", "%ff"}, {"cut", "%4"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseHTTPQueryDictionary(c.query), c.expected) << c.query;
    }
}

TEST(HttpRequestTest, HeaderValuesArePercentEncoded) {
    struct Case {
        std::string text;
        std::size_t maxChars;
        std::string expected;
    };
    const Case cases[] = {
        {"Hello world", 500, "Hello%20world"},
        {std::string(600, 'a'), 500, std::string(500, 'a')},
        {"  \n \n ", 500, ""},
        {"", 500, ""},
        {"First line\nsecond\r\nthird\vfourth\fend", 500, "First%20line%20second%20%20third%20fourth%20end"},
        {"\tTabbed\t", 500, "Tabbed"},
        // Letters, marks and numbers of every script stay; so do "-", "_", "." and "~".
        {"Café ١٢ 日本", 500, "Café%20١٢%20日本"},
        {"e\u0301", 500, "e\u0301"},
        {"a-b_c.d~e/f?g&h%", 500, "a-b_c.d~e%2Ff%3Fg%26h%25"},
        {"Nice 👍", 500, "Nice%20%F0%9F%91%8D"},
        // The cut counts characters, before encoding.
        {"e\u0301e\u0301e\u0301", 2, "e\u0301e\u0301"},
        {"a b c", 3, "a%20b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(percentEncodeHTTPHeaderValue(c.text, c.maxChars), c.expected) << c.text;
    }
}

TEST(HttpRequestTest, ImageTagsAndResponseHeads) {
    EXPECT_EQ(MacHttpETag::computeHex(bytesOf("abc")), "e71fa2190541574b");
    EXPECT_EQ(MacHttpETag::computeHex(bytesOf("a")), "af63dc4c8601ec8c");
    EXPECT_EQ(MacHttpETag::computeHex(Bytes{}), "");
    // The remembered tag follows every change of the bytes, also one of the same size.
    MacHttpETag::RememberedTag remembered;
    for (const char* image : {"abc", "abc", "abd", "", "a", "abc"}) {
        EXPECT_EQ(remembered.computeHex(bytesOf(image)), MacHttpETag::computeHex(bytesOf(image))) << image;
    }
    EXPECT_EQ(makeHttpResponseHead({"HTTP/1.1 204 No Content", "Content-Length: 0"}),
              "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
}

}  // namespace
}  // namespace zovovazi
