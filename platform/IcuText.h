#pragma once

#include <string>
#include <string_view>

#include <unicode/unistr.h>

// Conversions between UTF-8 text and ICU's strings, for the parts of the platform layer that are backed by
// ICU. Logic code uses the helpers built on them, never ICU itself.
namespace zovovazi::icutext {

// Every ill-formed UTF-8 sequence (maximal subpart) becomes U+FFFD. Throws std::length_error for a text
// longer than an ICU string can hold.
icu::UnicodeString toUnicode(std::string_view text);

std::string toUtf8(const icu::UnicodeString& text);

}  // namespace zovovazi::icutext
