#include "platform/linux/JsonFileUserDefaults.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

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

bool writeAll(int fd, const std::string& contents) {
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void syncDirectory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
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
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    std::string pattern = file_.string() + ".tmp-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::fchmod(fd, 0600);
    const bool ok = writeAll(fd, contents) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(pattern.c_str(), file_.c_str()) != 0) {
        ::unlink(pattern.c_str());
        return false;
    }
    syncDirectory(file_.parent_path());
    return true;
}

}  // namespace zovovazi
