#include "platform/linux/XdgAutostartLoginItem.h"

#include <fstream>
#include <string>
#include <system_error>

#include "platform/Unicode.h"
#include "platform/linux/AtomicFile.h"
#include "platform/linux/JsonFileUserDefaults.h"

namespace zovovazi {

namespace {

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, two bytes in UTF-8).
bool holdsControlCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            return true;
        }
    }
    return false;
}

// The Exec value that runs the program at path with no arguments: the path as one quoted argument (with
// '"', '`', '$' and '\' escaped by a backslash), then the string escape of the value (every backslash
// doubled), and '%' written "%%" so that it is no field code.
std::string execValue(std::string_view path) {
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '%') {
            value += "%%";
        } else {
            value += c;
        }
    }
    return value;
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path desktopFile,
                                             std::filesystem::path executable)
    : desktopFile_(std::move(desktopFile)), executable_(std::move(executable)) {}

std::filesystem::path XdgAutostartLoginItem::defaultLocation() {
    // The settings file lives in <config>/zovovazi/; autostart entries in <config>/autostart/.
    const std::filesystem::path config = JsonFileUserDefaults::defaultLocation().parent_path().parent_path();
    return config / "autostart" / "zovovazi-receiver.desktop";
}

LoginItemStatus XdgAutostartLoginItem::status() const {
    std::ifstream in(desktopFile_);
    if (!in) {
        return LoginItemStatus::notRegistered;
    }
    // An entry with Hidden=true is how a user or desktop turns an autostart entry off. Spaces around the
    // "=" are not part of the key or the value.
    bool inDesktopEntry = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '[') {
            inDesktopEntry = line == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inDesktopEntry || equals == std::string::npos) {
            continue;
        }
        const std::string key = unicode::trimSpacesAndTabs(std::string_view(line).substr(0, equals));
        const std::string value = unicode::trimSpacesAndTabs(std::string_view(line).substr(equals + 1));
        if ((key == "Hidden" && value == "true") ||
            (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return LoginItemStatus::notRegistered;
        }
    }
    return LoginItemStatus::enabled;
}

std::optional<std::string> XdgAutostartLoginItem::registerItem() {
    const std::string path = executable_.string();
    if (!unicode::isValidUtf8(path)) {
        return std::make_error_code(std::errc::illegal_byte_sequence).message();
    }
    if (path.empty() || holdsControlCharacter(path)) {
        return std::make_error_code(std::errc::invalid_argument).message();
    }
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Zovovazi Receiver\n"
        "Exec=" +
        execValue(path) +
        "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    if (const std::error_code error = writeFileAtomically(desktopFile_, entry, 0644)) {
        return error.message();
    }
    return std::nullopt;
}

std::optional<std::string> XdgAutostartLoginItem::unregisterItem() {
    std::error_code error;
    std::filesystem::remove(desktopFile_, error);
    if (error) {
        return error.message();
    }
    return std::nullopt;
}

}  // namespace zovovazi
