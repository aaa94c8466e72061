// The text helpers: any bytes in, well-formed UTF-8 out, within the asked bounds; splitting and joining
// give the text back; trimming and normalising twice change nothing more.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "tests/fuzz/FuzzRules.h"

using namespace zovovazi;

namespace {

// Valid UTF-8 without the white space (the Unicode property) at both ends, code point by code point.
std::string_view referenceTrim(std::string_view text) {
    // U8_NEXT works on unsigned bytes with 32-bit offsets, hence the cast and the narrowed length.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    std::int32_t end = 0;
    bool seenText = false;
    for (std::int32_t i = 0; i < length;) {
        // U8_NEXT moves i past the code point it reads, so the start has to be kept before the
        // call.
        const std::int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (!u_isUWhiteSpace(c)) {
            if (!seenText) {
                start = at;
                seenText = true;
            }
            // The end moves on with every code point that is not white space, which keeps inner
            // gaps and drops trailing ones: " a b " gives start 1 and end 4, so "a b".
            end = i;
        }
    }
    return seenText ? text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))
                    : std::string_view();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const bool valid = unicode::isValidUtf8(bytes);
    FUZZ_REQUIRE(unicode::decodeUtf8(bytes).has_value() == valid);
    // The first byte doubles as the limit, from 0 to 63, and stays part of the text; a byte of 65
    // gives limit 1. Empty input has no first byte to read.
    const std::size_t limit = size == 0 ? 0 : data[0] % 64;

    const std::string trimmed = unicode::trimWhitespaceAndNewlines(bytes);
    const std::string spacesTrimmed = unicode::trimSpacesAndTabs(bytes);
    const std::string nfc = unicode::normalizeNFC(bytes);
    const std::string characters = unicode::characterPrefix(bytes, limit);
    const std::string prefix = unicode::utf8Prefix(bytes, limit);
    for (const std::string& out : {trimmed, spacesTrimmed, nfc, characters, prefix,
                                   unicode::uppercased(bytes), unicode::lowercased(bytes)}) {
        fuzz::requireValidUtf8(out);
    }
    FUZZ_REQUIRE(unicode::trimWhitespaceAndNewlines(trimmed) == trimmed);
    FUZZ_REQUIRE(unicode::normalizeNFC(nfc) == nfc);
    // The limit counts bytes for this prefix but characters for the one below.
    FUZZ_REQUIRE(prefix.size() <= limit);
    FUZZ_REQUIRE(unicode::characterCount(characters) <= limit);
    // From here on results are compared with the input itself, which makes sense only when the
    // input is well-formed.
    if (!valid) {
        return 0;
    }
    FUZZ_REQUIRE(trimmed == referenceTrim(bytes));
    FUZZ_REQUIRE(std::string_view(bytes).starts_with(prefix));
    FUZZ_REQUIRE(std::string_view(bytes).starts_with(characters));
    for (const bool keepEmpty : {true, false}) {
        const std::vector<std::string> fields = unicode::splitCharacters(bytes, ":", limit, keepEmpty);
        // With limit 0 the number of fields goes unchecked.
        FUZZ_REQUIRE(limit == 0 || fields.size() <= limit);
        if (keepEmpty) {
            std::string joined;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                joined += (i == 0 ? "" : ":") + fields[i];
            }
            // A limit may not cost any text: "a:b:c" split into two fields must still hold all
            // three letters and both colons.
            FUZZ_REQUIRE(joined == bytes);
        }
    }
    return 0;
}
