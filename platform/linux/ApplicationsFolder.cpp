/*
 * Probes the system folder's permissions first and falls back to a folder under the user's home.
 */
#include "platform/linux/ApplicationsFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace zovovazi {

namespace {

constexpr const char* kSystemApplicationsFolder = "/opt";

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    const passwd* account = ::getpwuid(::getuid());
    return account != nullptr && account->pw_dir != nullptr ? account->pw_dir : "";
}

}  // namespace

std::string chooseApplicationsFolder() {
    // Creating entries in a directory takes both write and search permission.
    if (::access(kSystemApplicationsFolder, W_OK | X_OK) == 0) {
        return kSystemApplicationsFolder;
    }
    // mkdir makes one level only, so the parent comes first; a folder that exists already just
    // makes the call fail.
    const std::string local = homeFolder() + "/.local";
    const std::string folder = local + "/opt";
    ::mkdir(local.c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    return folder;
}

}  // namespace zovovazi
