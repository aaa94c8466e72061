/*
 * Converts between UTF-8 and ICU's UTF-16 strings, checking the length on the way in.
 */
#include "platform/IcuText.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace zovovazi::icutext {

icu::UnicodeString toUnicode(std::string_view text) {
    // A UnicodeString holds at most INT32_MAX code units.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        // Counting bytes is enough, since UTF-16 never needs more code units than UTF-8 has bytes;
        // it also keeps the cast below in range.
        throw std::length_error("text too long for ICU");
    }
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    // Must start empty, as ICU appends to it.
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace zovovazi::icutext
