#include "platform/linux/X11PropertyDecoding.h"

#include <limits>

#include "platform/Unicode.h"

namespace zovovazi::x11 {

namespace {

std::string_view untilNul(std::string_view bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

std::string latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x80) {
            text.push_back(byte);
        } else {
            text.push_back(static_cast<char>(0xC0 | (code >> 6)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return text;
}

// Compound text starts in Latin-1 and leaves it only through an escape (ESC) or control sequence (CSI).
bool switchesCharacterSet(std::string_view bytes) {
    return bytes.find('\x1b') != std::string_view::npos || bytes.find('\x9b') != std::string_view::npos;
}

}  // namespace

WmClass decodeWmClass(std::string_view bytes) {
    const std::string_view instance = untilNul(bytes);
    const std::string_view rest = instance.size() < bytes.size() ? bytes.substr(instance.size() + 1) : "";
    return {latin1ToUtf8(instance), latin1ToUtf8(untilNul(rest))};
}

std::optional<std::string> decodeText(TextEncoding encoding, std::string_view bytes) {
    const std::string_view text = untilNul(bytes);
    switch (encoding) {
        case TextEncoding::utf8:
            return unicode::decodeUtf8(text);
        case TextEncoding::latin1:
            return latin1ToUtf8(text);
        case TextEncoding::compoundText:
            if (switchesCharacterSet(text)) {
                return std::nullopt;
            }
            return latin1ToUtf8(text);
    }
    return std::nullopt;
}

std::optional<std::int32_t> decodeProcessIdentifier(std::span<const std::uint32_t> items) {
    if (items.empty() || items.front() == 0 ||
        items.front() > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(items.front());
}

}  // namespace zovovazi::x11
