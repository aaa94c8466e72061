/*
 * Builds a spawn request in steps, each skipped once an earlier one has failed, and starts the
 * program with the caller's environment. Descriptor actions and signal attributes are collected
 * first and take effect in the child, so this process's own descriptors and signals stay as they
 * are. A failure comes back as an error code; success gives the child's process id without waiting
 * for it.
 */
#include "platform/linux/PosixSpawnLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace zovovazi {

namespace {

// A posix_spawn attribute or file-action object, destroyed with its owner.
template <typename Object, int (*Init)(Object*), int (*Destroy)(Object*)>
class SpawnObject {
  public:
    SpawnObject() : ok_(Init(&object_) == 0) {}
    ~SpawnObject() {
        if (ok_) {
            Destroy(&object_);
        }
    }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;
    Object* get() { return &object_; }
    bool ok() const { return ok_; }

  private:
    Object object_{};
    bool ok_;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;
using Attributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

}  // namespace

LaunchResult PosixSpawnLauncher::launchDetached(const std::vector<std::string>& arguments) {
    LaunchResult result;
    // posix_spawn does not search PATH, so a bare name would be looked up in the working
    // directory.
    if (arguments.empty() || arguments.front().empty() || arguments.front().front() != '/') {
        result.error = std::make_error_code(std::errc::invalid_argument);
        return result;
    }
    FileActions actions;
    Attributes attributes;
    if (!actions.ok() || !attributes.ok()) {
        result.error = std::make_error_code(std::errc::not_enough_memory);
        return result;
    }
    int status = 0;
    for (int fd = 0; fd <= 2 && status == 0; ++fd) {
        status = posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null",
                                                  fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    // Actions run in the order they were added: descriptors 0 to 2 are set up first, then
    // everything from 3 upwards closes.
    if (status == 0) {
        status = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    }
    sigset_t defaults;
    sigset_t none;
    // Signals this process ignores would stay ignored after exec, and its mask is inherited too; a
    // full default set and an empty mask undo both.
    sigfillset(&defaults);
    sigemptyset(&none);
    if (status == 0) {
        status = posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    }
    if (status == 0) {
        status = posix_spawnattr_setsigmask(attributes.get(), &none);
    }
    if (status == 0) {
        // The signal set and mask above count only when their flags are given.
        status = posix_spawnattr_setflags(
            attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    // The posix_spawn functions return the error number instead of setting errno.
    if (status != 0) {
        result.error = std::error_code(status, std::generic_category());
        return result;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    status = posix_spawn(&pid, argv.front(), actions.get(), attributes.get(), argv.data(), environ);
    if (status != 0) {
        result.error = std::error_code(status, std::generic_category());
        return result;
    }
    result.processIdentifier = static_cast<std::int32_t>(pid);
    return result;
}

}  // namespace zovovazi
