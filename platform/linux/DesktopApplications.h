#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zovovazi {

// How an application window's WM_CLASS is presented to the receiver.
struct ApplicationIdentity {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;

    friend bool operator==(const ApplicationIdentity&, const ApplicationIdentity&) = default;
};

// A reverse-DNS application identifier such as "org.gnome.Evince": two or more dot-separated elements of
// ASCII letters, digits, "_" and "-", none empty and none starting with a digit.
bool isReverseDnsIdentifier(std::string_view text);

// The installed applications, from the desktop entries in the "applications" folders of the XDG data
// directories. An entry's desktop id is its path below such a folder with "/" replaced by "-" and without
// the ".desktop" suffix; of two entries with one id the one in the earlier directory counts. The folders are
// read again when a file was added to or removed from them.
class DesktopApplications {
  public:
    // dataDirectories: most important first. messagesLocale: a POSIX locale name such as "de_CH.UTF-8".
    DesktopApplications(std::vector<std::filesystem::path> dataDirectories, std::string messagesLocale);

    // $XDG_DATA_HOME (default ~/.local/share) then $XDG_DATA_DIRS (default /usr/local/share:/usr/share); the
    // locale of messages from LC_ALL, LC_MESSAGES or LANG.
    static DesktopApplications fromEnvironment();

    // The application of a window: the entry whose StartupWMClass is the class (else the instance), else the
    // entry whose desktop id is the class (else the instance) ignoring case. The bundle identifier is the
    // entry's desktop id when that is reverse-DNS, else the class (the instance when the class is empty); the
    // name is the entry's Name in the locale, else that same class.
    ApplicationIdentity identify(std::string_view wmInstance, std::string_view wmClass);

  private:
    struct Entry {
        std::string desktopId;
        std::optional<std::string> name;
    };

    void refreshIfChanged();
    void scan();
    const Entry* find(std::string_view wmInstance, std::string_view wmClass) const;

    std::vector<std::filesystem::path> applicationDirectories_;
    std::vector<std::string> nameKeys_;
    bool scanned_ = false;
    bool recentlyChanged_ = false;
    std::map<std::filesystem::path, std::filesystem::file_time_type> scannedDirectories_;
    std::vector<Entry> entries_;
    std::map<std::string, std::size_t, std::less<>> byStartupWmClass_;
    std::map<std::string, std::size_t, std::less<>> byLowercasedId_;
};

}  // namespace zovovazi
