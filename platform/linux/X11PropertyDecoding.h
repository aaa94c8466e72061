#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Decoding of the X11 window properties that describe an application window, from the raw bytes or 32-bit
// items a property holds.
namespace zovovazi::x11 {

// WM_CLASS: the instance name and the class name of a window.
struct WmClass {
    std::string instance;
    std::string className;

    friend bool operator==(const WmClass&, const WmClass&) = default;
};

// WM_CLASS holds two NUL-terminated Latin-1 texts, the instance then the class. A missing last terminator
// is accepted; a missing text is empty.
WmClass decodeWmClass(std::string_view bytes);

// The encodings a window name is found in: UTF8_STRING, STRING (Latin-1) and COMPOUND_TEXT.
enum class TextEncoding { utf8, latin1, compoundText };

// A window name as UTF-8, up to its first NUL. None when the bytes are malformed in their encoding, and for
// compound text that switches character sets (only its initial Latin-1 form is read).
std::optional<std::string> decodeText(TextEncoding encoding, std::string_view bytes);

// _NET_WM_PID: the first item when it is a valid process identifier (1 ... 2^31 - 1).
std::optional<std::int32_t> decodeProcessIdentifier(std::span<const std::uint32_t> items);

}  // namespace zovovazi::x11
