#include "platform/Unicode.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/IcuText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

// All text functions except decodeUtf8 and isValidUtf8 first convert their input with ICU's UTF-8 to UTF-16
// conversion, which replaces every ill-formed sequence (maximal subpart) with U+FFFD. They therefore never
// fail on bad input, treat each replacement as an ordinary character and always return well-formed UTF-8.
namespace zovovazi::unicode {
namespace {

void checkIcu(UErrorCode status, const char* what) {
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
    }
}

using icutext::toUnicode;
using icutext::toUtf8;

std::string toUtf8(const icu::UnicodeString& text, std::int32_t start, std::int32_t limit) {
    return toUtf8(text.tempSubStringBetween(start, limit));
}

// The thread's character break iterator, set to text, which must outlive its use. Creating an iterator loads
// ICU's rules and costs far more than one use, so each thread keeps one; no function here nests two uses.
icu::BreakIterator& characterIterator(const icu::UnicodeString& text) {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        checkIcu(status, "character break iterator");
        return created;
    }();
    iterator->setText(text);
    return *iterator;
}

// UTF-8 length of the code units [start, limit), which begin and end on code point boundaries.
std::size_t utf8Length(const icu::UnicodeString& text, std::int32_t start, std::int32_t limit) {
    std::size_t length = 0;
    for (std::int32_t i = start; i < limit;) {
        const UChar32 c = text.char32At(i);
        length += U8_LENGTH(c);
        i += U16_LENGTH(c);
    }
    return length;
}

const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    checkIcu(status, "NFC normalizer");
    return *normalizer;
}

icu::UnicodeString toNFC(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString normalized = nfc().normalize(text, status);
    checkIcu(status, "NFC normalization");
    return normalized;
}

// Most texts are plain ASCII (controller commands, identifiers): they need no conversion, and are already
// in NFC.
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

template <typename Predicate>
std::string trimCodePoints(std::string_view text, Predicate isTrimmed) {
    if (isAscii(text)) {
        std::size_t start = 0;
        std::size_t limit = text.size();
        while (start < limit && isTrimmed(static_cast<UChar32>(text[start]))) {
            ++start;
        }
        while (limit > start && isTrimmed(static_cast<UChar32>(text[limit - 1]))) {
            --limit;
        }
        return std::string(text.substr(start, limit - start));
    }
    const icu::UnicodeString unicode = toUnicode(text);
    std::int32_t start = 0;
    std::int32_t limit = unicode.length();
    while (start < limit) {
        const UChar32 c = unicode.char32At(start);
        if (!isTrimmed(c)) {
            break;
        }
        start += U16_LENGTH(c);
    }
    while (limit > start) {
        // char32At on a trail surrogate returns the whole supplementary code point.
        const UChar32 c = unicode.char32At(limit - 1);
        if (!isTrimmed(c)) {
            break;
        }
        limit -= U16_LENGTH(c);
    }
    return toUtf8(unicode, start, limit);
}

}  // namespace

std::optional<std::string> decodeUtf8(std::string_view bytes) {
    if (!isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes);
}

bool isValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // A code point takes at most four bytes, so a window of four keeps the offsets within int32_t for
        // any input size; a sequence cut short by the window is cut short by the input as well.
        const auto window = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - offset, 4));
        std::int32_t i = 0;
        UChar32 c = 0;
        U8_NEXT(data + offset, i, window, c);
        if (c < 0) {
            return false;
        }
        offset += static_cast<std::size_t>(i);
    }
    return true;
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    return trimCodePoints(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::string trimSpacesAndTabs(std::string_view text) {
    return trimCodePoints(text, [](UChar32 c) { return c == 0x20 || c == 0x09; });
}

namespace {

// splitCharacters for ASCII text and a one-byte separator that is neither CR nor LF: every byte is then a
// character of its own, so splitting at bytes is splitting at characters.
std::vector<std::string> splitAscii(std::string_view text, char separator, std::size_t splitLimit,
                                    bool keepEmpty) {
    std::vector<std::string> fields;
    std::size_t fieldStart = 0;
    for (std::size_t i = 0; i < text.size() && fields.size() < splitLimit; ++i) {
        if (text[i] != separator) {
            continue;
        }
        if (i > fieldStart || keepEmpty) {
            fields.emplace_back(text.substr(fieldStart, i - fieldStart));
        }
        fieldStart = i + 1;
    }
    if (fieldStart != text.size() || keepEmpty) {
        fields.emplace_back(text.substr(fieldStart));
    }
    return fields;
}

}  // namespace

std::vector<std::string> splitCharacters(std::string_view text, std::string_view separator,
                                         std::size_t maxFields, bool keepEmpty) {
    const std::size_t asciiSplitLimit =
        maxFields == 0 ? std::numeric_limits<std::size_t>::max() : maxFields - 1;
    if (separator.size() == 1 && separator[0] != '\r' && separator[0] != '\n' && isAscii(separator) &&
        isAscii(text) && !text.empty() && asciiSplitLimit > 0) {
        return splitAscii(text, separator[0], asciiSplitLimit, keepEmpty);
    }
    const icu::UnicodeString unicode = toUnicode(text);
    // Characters compare by canonical equivalence, so both sides are compared in NFC. A separator that is
    // empty or longer than one character never equals a single character and so never splits.
    const icu::UnicodeString separatorNFC = toNFC(toUnicode(separator));
    const icu::Normalizer2& normalizer = nfc();

    std::vector<std::string> fields;
    std::int32_t fieldStart = 0;
    // Returns whether a field was added; empty fields are skipped unless kept.
    const auto addField = [&](std::int32_t limit) {
        if (limit == fieldStart && !keepEmpty) {
            return false;
        }
        fields.push_back(toUtf8(unicode, fieldStart, limit));
        return true;
    };

    // Once maxFields - 1 fields were added, the rest of the text is the last field.
    const std::size_t splitLimit = maxFields == 0 ? std::numeric_limits<std::size_t>::max() : maxFields - 1;
    if (splitLimit == 0 || unicode.isEmpty()) {
        addField(unicode.length());
        return fields;
    }

    icu::BreakIterator& iterator = characterIterator(unicode);
    std::int32_t start = iterator.first();
    for (std::int32_t limit = iterator.next(); limit != icu::BreakIterator::DONE; limit = iterator.next()) {
        const icu::UnicodeString character = unicode.tempSubStringBetween(start, limit);
        UErrorCode status = U_ZERO_ERROR;
        const bool inNFC = normalizer.isNormalized(character, status);
        checkIcu(status, "NFC check");
        const bool isSeparator = inNFC ? character == separatorNFC : toNFC(character) == separatorNFC;
        if (isSeparator) {
            const bool added = addField(start);
            fieldStart = limit;
            if (added && fields.size() == splitLimit) {
                break;
            }
        }
        start = limit;
    }
    if (fieldStart != unicode.length() || keepEmpty) {
        fields.push_back(toUtf8(unicode, fieldStart, unicode.length()));
    }
    return fields;
}

std::size_t characterCount(std::string_view text) {
    const icu::UnicodeString unicode = toUnicode(text);
    icu::BreakIterator& iterator = characterIterator(unicode);
    std::size_t count = 0;
    iterator.first();
    while (iterator.next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

std::string characterPrefix(std::string_view text, std::size_t maxCharacters) {
    const icu::UnicodeString unicode = toUnicode(text);
    icu::BreakIterator& iterator = characterIterator(unicode);
    std::int32_t end = iterator.first();
    for (std::size_t count = 0; count < maxCharacters; ++count) {
        const std::int32_t next = iterator.next();
        if (next == icu::BreakIterator::DONE) {
            break;
        }
        end = next;
    }
    return toUtf8(unicode, 0, end);
}

std::string utf8Prefix(std::string_view text, std::size_t maxBytes) {
    const icu::UnicodeString unicode = toUnicode(text);
    icu::BreakIterator& iterator = characterIterator(unicode);
    std::int32_t end = iterator.first();
    std::size_t bytes = 0;
    for (std::int32_t next = iterator.next(); next != icu::BreakIterator::DONE; next = iterator.next()) {
        bytes += utf8Length(unicode, end, next);
        if (bytes > maxBytes) {
            break;
        }
        end = next;
    }
    return toUtf8(unicode, 0, end);
}

std::string normalizeNFC(std::string_view text) {
    if (isAscii(text)) {
        return std::string(text);
    }
    return toUtf8(toNFC(toUnicode(text)));
}

bool isLetterMarkOrNumber(char32_t codePoint) {
    return (U_GET_GC_MASK(static_cast<UChar32>(codePoint)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string percentEncode(std::string_view text, bool (*keep)(char32_t codePoint)) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    const icu::UnicodeString unicode = toUnicode(text);
    std::string encoded;
    encoded.reserve(text.size());
    for (std::int32_t i = 0; i < unicode.length();) {
        const UChar32 c = unicode.char32At(i);
        // Every code point of an ICU string converted from UTF-8 is a scalar value, which has a UTF-8 form.
        char bytes[U8_MAX_LENGTH];
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(bytes), length, c);
        if (keep(static_cast<char32_t>(c))) {
            encoded.append(bytes, static_cast<std::size_t>(length));
        } else {
            for (std::int32_t b = 0; b < length; ++b) {
                const auto byte = static_cast<std::uint8_t>(bytes[b]);
                encoded += '%';
                encoded += kHexDigits[byte >> 4];
                encoded += kHexDigits[byte & 0x0F];
            }
        }
        i += U16_LENGTH(c);
    }
    return encoded;
}

std::string uppercased(std::string_view text) {
    icu::UnicodeString unicode = toUnicode(text);
    unicode.toUpper(icu::Locale::getRoot());
    return toUtf8(unicode);
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString unicode = toUnicode(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUtf8(unicode);
}

}  // namespace zovovazi::unicode
