/*
 * Makes, reads and writes 16-byte identifiers in their 36-character text form. Parsing finds
 * hyphens by text position and writing by byte index, so both must describe the same grouping for
 * written text to parse back to an equal value.
 */
#include "platform/Uuid.h"

#include <sys/random.h>

#include <random>

#include "platform/NumberParsing.h"

namespace zovovazi {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isGroupSeparator(std::size_t position) {
    return position == 8 || position == 13 || position == 18 || position == 23;
}

}  // namespace

Uuid Uuid::random() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        // An error, even an interrupting signal, ends the loop; the fallback then redraws all
        // sixteen bytes.
        if (n <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    if (filled < bytes.size()) {
        std::random_device device;
        for (auto& byte : bytes) {
            byte = static_cast<std::uint8_t>(device());
        }
    }
    // Only the top bits are fixed, so 0xAB becomes 0x4B here.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // With four hyphens, this length leaves exactly 32 digits, which keeps nibble / 2 below 16.
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isGroupSeparator(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int value = numbers::hexDigitValue(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        // The first digit of a pair fills the high half: "3F" gives 0x30, then 0x3F. This relies
        // on bytes starting at zero.
        bytes[nibble / 2] =
            static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
        ++nibble;
    }
    return Uuid(bytes);
}

std::string Uuid::text() const {
    std::string result;
    result.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            result.push_back('-');
        }
        result.push_back(kHexDigits[bytes_[i] >> 4]);
        result.push_back(kHexDigits[bytes_[i] & 0x0F]);
    }
    return result;
}

}  // namespace zovovazi
