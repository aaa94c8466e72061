/*
 * Turns the two parts of a window's WM_CLASS into an application identifier and a display name,
 * using an index built from ".desktop" files. Each lookup first compares the folders' modification
 * times with those noted at the last scan and rebuilds the whole index when one differs. Both maps
 * hold positions in the entry vector, so the three are cleared and filled together and a position
 * holds only until the next scan. The locale's name keys are worked out once, at construction.
 * Nothing here locks, so lookups on one object must not overlap.
 */
#include "platform/linux/DesktopApplications.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "platform/Unicode.h"

namespace zovovazi {

namespace fs = std::filesystem;

namespace {

// A larger file reads as having no keys. It then has no Type and is left out of the index, though
// it still claims its desktop id.
constexpr std::uintmax_t kMaximumEntryFileSize = 1 << 20;
constexpr std::string_view kEntrySuffix = ".desktop";
// The coarsest modification-time resolution of the file systems the folders may be on.
constexpr std::chrono::seconds kFileTimeGranularity{2};

// Plain range checks keep the answer independent of the C locale, and a byte above 127 is simply
// no letter.
bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// An unset variable and an empty one give the same result, so callers test for empty alone.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The localized keys to try for a Name, most specific first, as the desktop entry format orders them for
// lang_COUNTRY.ENCODING@MODIFIER; the unlocalized key comes last.
std::vector<std::string> nameKeysForLocale(std::string_view locale) {
    // For "de_CH.UTF-8@euro" the modifier is "euro", the language "de" and the country "CH". The
    // keys are then Name[de_CH@euro], Name[de_CH], Name[de@euro], Name[de] and Name.
    std::string_view modifier;
    if (const std::size_t at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    // The modifier is already off: it follows the encoding, so cutting at the dot first would lose
    // it. Without a dot, find gives npos and the whole text stays.
    locale = locale.substr(0, locale.find('.'));
    std::string_view language = locale;
    std::string_view country;
    if (const std::size_t underscore = locale.find('_'); underscore != std::string_view::npos) {
        language = locale.substr(0, underscore);
        country = locale.substr(underscore + 1);
    }
    std::vector<std::string> keys;
    const auto add = [&keys](std::string_view suffix) {
        keys.push_back("Name[" + std::string(suffix) + "]");
    };
    // "C.UTF-8" ends up here as "C" too, so it asks for the plain Name alone.
    if (!language.empty() && language != "C" && language != "POSIX") {
        const std::string withCountry = std::string(language) + "_" + std::string(country);
        if (!country.empty() && !modifier.empty()) {
            add(withCountry + "@" + std::string(modifier));
        }
        if (!country.empty()) {
            add(withCountry);
        }
        if (!modifier.empty()) {
            add(std::string(language) + "@" + std::string(modifier));
        }
        add(language);
    }
    keys.emplace_back("Name");
    return keys;
}

// Resolves the escapes of a string value: \s, \n, \t, \r and \\. Any other backslash stays as it is.
std::string unescapeValue(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end is kept, and the test also keeps value[i + 1] within the
        // text.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text.push_back(value[i]);
            continue;
        }
        switch (value[i + 1]) {
            case 's':
                text.push_back(' ');
                break;
            case 'n':
                text.push_back('\n');
                break;
            case 't':
                text.push_back('\t');
                break;
            case 'r':
                text.push_back('\r');
                break;
            case '\\':
                text.push_back('\\');
                break;
            default:
                text.push_back('\\');
                // Goes on with the for loop past the extra step below, so the character after an
                // unknown escape is copied in the next round: \x stays \x.
                continue;
        }
        // Steps over the second character of the pair, so an escaped backslash followed by "n"
        // gives a backslash and "n", not a line break.
        ++i;
    }
    return text;
}

// The keys of the [Desktop Entry] group; of a repeated key the first value counts. A line that is not UTF-8
// is skipped.
std::map<std::string, std::string, std::less<>> readEntryGroup(const fs::path& file) {
    std::map<std::string, std::string, std::less<>> keys;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size > kMaximumEntryFileSize) {
        return keys;
    }
    std::ifstream in(file, std::ios::binary);
    std::string line;
    bool inEntryGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // Any other group header switches reading off, which keeps the Name of a group such as
            // [Desktop Action new-window] out of the entry.
            inEntryGroup = line == "[Desktop Entry]";
            continue;
        }
        // Only the first "=" splits, so "Exec=env A=B app" has the value "env A=B app".
        const std::size_t equals = line.find('=');
        if (!inEntryGroup || equals == std::string::npos || !unicode::isValidUtf8(line)) {
            continue;
        }
        std::string key = unicode::trimSpacesAndTabs(std::string_view(line).substr(0, equals));
        // Trimming comes before unescaping, so a space written as \s at either end of the value
        // survives.
        keys.emplace(std::move(key),
                     unescapeValue(unicode::trimSpacesAndTabs(std::string_view(line).substr(equals + 1))));
    }
    return keys;
}

// A folder that is missing gets the smallest time. It compares equal from lookup to lookup, and
// differs as soon as the folder appears.
fs::file_time_type modificationTime(const fs::path& directory) {
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(directory, error);
    return error ? fs::file_time_type::min() : time;
}

}  // namespace

bool isReverseDnsIdentifier(std::string_view text) {
    if (text.empty() || text.size() > 255) {
        return false;
    }
    std::size_t elements = 0;
    std::size_t start = 0;
    // The bound includes the end of the text, so "org." gets one more round, finds an empty
    // element and is refused. For "org.gnome" start goes 0, 4, 10 and the loop ends with two
    // elements.
    while (start <= text.size()) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view element = text.substr(start, dot - start);
        if (element.empty() || isAsciiDigit(element.front()) ||
            !std::all_of(element.begin(), element.end(), [](char c) {
                return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '-';
            })) {
            return false;
        }
        ++elements;
        start = dot + 1;
    }
    return elements >= 2;
}

// Only builds the paths; the disk is first read by the first lookup, as scanned_ starts out false.
DesktopApplications::DesktopApplications(std::vector<fs::path> dataDirectories, std::string messagesLocale)
    : nameKeys_(nameKeysForLocale(messagesLocale)) {
    for (const fs::path& directory : dataDirectories) {
        applicationDirectories_.push_back(directory / "applications");
    }
}

DesktopApplications DesktopApplications::fromEnvironment() {
    std::vector<fs::path> directories;
    const std::string dataHome = environmentValue("XDG_DATA_HOME");
    const std::string home = environmentValue("HOME");
    // A relative XDG_DATA_HOME counts as unset. If HOME is not absolute either, only the
    // system-wide directories are searched.
    if (dataHome.starts_with('/')) {
        directories.emplace_back(dataHome);
    } else if (home.starts_with('/')) {
        directories.push_back(fs::path(home) / ".local" / "share");
    }
    std::string dataDirectories = environmentValue("XDG_DATA_DIRS");
    if (dataDirectories.empty()) {
        dataDirectories = "/usr/local/share:/usr/share";
    }
    for (const std::string& directory : unicode::splitCharacters(dataDirectories, ":", 0, false)) {
        if (directory.starts_with('/')) {
            directories.emplace_back(directory);
        }
    }
    std::string locale;
    // The first variable that is not empty decides; an empty LC_ALL is passed over.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = environmentValue(variable);
        if (!locale.empty()) {
            break;
        }
    }
    return DesktopApplications(std::move(directories), std::move(locale));
}

ApplicationIdentity DesktopApplications::identify(std::string_view wmInstance, std::string_view wmClass) {
    // Must come before find, whose result points into the vector that a scan clears.
    refreshIfChanged();
    const std::string_view windowClass = wmClass.empty() ? wmInstance : wmClass;
    const std::optional<std::string> fallback =
        windowClass.empty() ? std::nullopt : std::optional<std::string>(windowClass);
    const Entry* entry = find(wmInstance, wmClass);
    if (entry == nullptr) {
        return {fallback, fallback};
    }
    // The two fields fall back separately: an entry with the id "firefox" is not reverse-DNS, so
    // the identifier is the window's class while the name still comes from the entry.
    return {isReverseDnsIdentifier(entry->desktopId) ? entry->desktopId : fallback,
            entry->name ? entry->name : fallback};
}

// Two full passes: a StartupWMClass that equals the instance wins over a desktop id that equals
// the class. The pointer is valid until the next scan.
const DesktopApplications::Entry* DesktopApplications::find(std::string_view wmInstance,
                                                            std::string_view wmClass) const {
    for (const std::string_view name : {wmClass, wmInstance}) {
        if (const auto it = byStartupWmClass_.find(name); !name.empty() && it != byStartupWmClass_.end()) {
            return &entries_[it->second];
        }
    }
    for (const std::string_view name : {wmClass, wmInstance}) {
        // A file named just ".desktop" has an empty id, so the test for an empty name keeps a
        // window without a class from matching it.
        if (const auto it = byLowercasedId_.find(unicode::lowercased(name));
            !name.empty() && it != byLowercasedId_.end()) {
            return &entries_[it->second];
        }
    }
    return nullptr;
}

void DesktopApplications::refreshIfChanged() {
    // Any difference counts, not just a later time, so a folder that vanished or was put back with
    // an older date is noticed too.
    const bool changed =
        !scanned_ || recentlyChanged_ ||
        std::any_of(scannedDirectories_.begin(), scannedDirectories_.end(),
                    [](const auto& scanned) { return modificationTime(scanned.first) != scanned.second; });
    if (changed) {
        scan();
    }
}

void DesktopApplications::scan() {
    // Taken before the first folder is looked at, so a change made during the scan also counts as
    // recent.
    const fs::file_time_type started = fs::file_time_type::clock::now();
    scanned_ = true;
    scannedDirectories_.clear();
    entries_.clear();
    byStartupWmClass_.clear();
    byLowercasedId_.clear();
    std::set<std::string, std::less<>> seenIds;
    for (const fs::path& applications : applicationDirectories_) {
        // Noted before the folder is listed: a file added meanwhile gives the folder a later time,
        // which the next lookup sees. Missing folders are noted as well, so their creation
        // triggers a scan.
        scannedDirectories_[applications] = modificationTime(applications);
        std::vector<std::pair<std::string, fs::path>> files;
        std::error_code error;
        // The error_code forms do not throw for file system errors; an error ends the walk of this
        // directory, and the files found up to then are still used.
        for (auto it = fs::recursive_directory_iterator(applications,
                                                        fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const fs::path& path = it->path();
            std::error_code statusError;
            if (it->is_directory(statusError)) {
                scannedDirectories_[path] = modificationTime(path);
                continue;
            }
            const std::string relative = path.lexically_relative(applications).string();
            if (!relative.ends_with(kEntrySuffix) || !it->is_regular_file(statusError)) {
                continue;
            }
            // "kde/okular.desktop" becomes "kde-okular".
            std::string desktopId = relative.substr(0, relative.size() - kEntrySuffix.size());
            std::replace(desktopId.begin(), desktopId.end(), '/', '-');
            files.emplace_back(std::move(desktopId), path);
        }
        // A listing comes in no fixed order. Sorting makes the same file win in each scan when two
        // share an id, as "kde/a.desktop" and "kde-a.desktop" do, or share a StartupWMClass.
        std::sort(files.begin(), files.end());
        for (auto& [desktopId, path] : files) {
            // The id is claimed before the file is read, so an entry with Hidden=true in an
            // earlier directory also hides the one with its id in a later directory.
            if (!seenIds.insert(desktopId).second) {
                continue;
            }
            const auto keys = readEntryGroup(path);
            const auto type = keys.find("Type");
            const auto hidden = keys.find("Hidden");
            if (type == keys.end() || type->second != "Application" ||
                (hidden != keys.end() && hidden->second == "true")) {
                continue;
            }
            Entry entry{desktopId, std::nullopt};
            // An empty translation is passed over like a missing one. If no key gives a name, it
            // stays unset and identify uses the window's class.
            for (const std::string& nameKey : nameKeys_) {
                const auto name = keys.find(nameKey);
                if (name != keys.end() && !name->second.empty()) {
                    entry.name = name->second;
                    break;
                }
            }
            // The position the entry gets at the push_back below. Positions stay right when the
            // vector grows, where pointers would not.
            const std::size_t index = entries_.size();
            if (const auto startup = keys.find("StartupWMClass");
                startup != keys.end() && !startup->second.empty()) {
                // emplace keeps the entry already there, so the earlier directory wins here too.
                byStartupWmClass_.emplace(startup->second, index);
            }
            byLowercasedId_.emplace(unicode::lowercased(desktopId), index);
            entries_.push_back(std::move(entry));
        }
    }
    // File times are coarse: a file added just after the scan can leave its folder's time as the scan saw
    // it. A folder changed shortly before the scan is therefore read again on the next lookup.
    recentlyChanged_ =
        std::any_of(scannedDirectories_.begin(), scannedDirectories_.end(),
                    [&](const auto& scanned) { return scanned.second > started - kFileTimeGranularity; });
}

}  // namespace zovovazi
