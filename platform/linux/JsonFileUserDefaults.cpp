#include "platform/linux/JsonFileUserDefaults.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/linux/AtomicFile.h"

namespace zovovazi {

namespace {

std::string timeSuffix() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &parts);
    return buffer;
}

}  // namespace

JsonFileUserDefaults::JsonFileUserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    load();
}

std::filesystem::path JsonFileUserDefaults::defaultLocation() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
                home = entry->pw_dir;
            }
        }
        base = std::filesystem::path(home != nullptr ? home : "/tmp") / ".config";
    }
    return base / "zovovazi" / "net.zovovazi.mac.json";
}

void JsonFileUserDefaults::load() {
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) {
        return;  // First run: empty settings.
    }
    std::ifstream in(file_, std::ios::binary);
    if (in) {
        std::ostringstream contents;
        contents << in.rdbuf();
        in.close();
        if (std::optional<nlohmann::json> parsed = parseSettingsDocument(contents.str())) {
            replaceAll(std::move(*parsed));
            return;
        }
    }
    // Keep the unreadable file for the user; the next change writes a fresh one in its place.
    std::filesystem::path aside = file_;
    aside += ".corrupt-" + timeSuffix();
    for (int attempt = 1; std::filesystem::exists(aside, error); ++attempt) {
        aside = file_;
        aside += ".corrupt-" + timeSuffix() + "-" + std::to_string(attempt);
    }
    std::filesystem::rename(file_, aside, error);
    if (error) {
        // The file can neither be read nor moved: leave it alone and keep this run's settings in memory.
        keepInMemory_ = true;
        return;
    }
    setAsideFile_ = aside;
}

void JsonFileUserDefaults::didChange(const nlohmann::json& object) {
    if (keepInMemory_) {
        lastWriteSucceeded_ = false;
        return;
    }
    lastWriteSucceeded_ = write(settingsDocumentText(object));
}

bool JsonFileUserDefaults::write(const std::string& contents) {
    // The directory may not exist yet (first run) or may have been removed meanwhile.
    return !writeFileAtomically(file_, contents, 0600);
}

}  // namespace zovovazi
