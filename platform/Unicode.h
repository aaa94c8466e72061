#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text helpers over UTF-8 std::string. A "character" is an extended grapheme cluster, white space is the
// Unicode definition (White_Space plus the line and paragraph separators), and every operation here is
// backed by ICU.
namespace zovovazi::unicode {

// The bytes as text when they are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF); none otherwise. An empty input is valid and yields the empty text.
std::optional<std::string> decodeUtf8(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

// Removes white space and newlines at both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);

// Removes only spaces (U+0020) and tabs (U+0009) at both ends.
std::string trimSpacesAndTabs(std::string_view text);

// Splits at every occurrence of the one-character separator into at most maxFields fields. Empty fields are
// kept when keepEmpty is true and dropped otherwise; once maxFields - 1 splits were made, the rest of the
// text (separators included) is the last field. The separator is matched as a whole character, so a
// separator followed by a combining mark does not split. maxFields 0 means no limit.
std::vector<std::string> splitCharacters(std::string_view text, std::string_view separator,
                                         std::size_t maxFields, bool keepEmpty);

// Number of extended grapheme clusters.
std::size_t characterCount(std::string_view text);

// The first maxCharacters characters (the whole text when it has fewer).
std::string characterPrefix(std::string_view text, std::size_t maxCharacters);

// The longest prefix of whole characters whose UTF-8 length is at most maxBytes.
std::string utf8Prefix(std::string_view text, std::size_t maxBytes);

std::string normalizeNFC(std::string_view text);

// Letters, marks and numbers: the code points of the general categories L, M and N.
bool isLetterMarkOrNumber(char32_t codePoint);

// The text with every code point that keep refuses written as its UTF-8 bytes, each as "%" and two
// upper-case hexadecimal digits.
std::string percentEncode(std::string_view text, bool (*keep)(char32_t codePoint));

// Full Unicode case mapping, locale independent.
std::string uppercased(std::string_view text);
std::string lowercased(std::string_view text);

}  // namespace zovovazi::unicode
