/*
 * Starts helper programs for tests and owns each one until it has been reaped. The constructor
 * builds the argument and environment lists, forks, and redirects the child's standard streams
 * before execve(); with a piped output the parent keeps the read end for readLine(). All other
 * methods depend on pid_: it stays positive from a successful fork until wait() has collected the
 * exit status. terminate() ends in wait() when it succeeds, and otherwise leaves pid_ set so that
 * the destructor still kills and reaps the child.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace zovovazi::testing {

namespace {

// The result borrows the strings' own buffers, so the vector passed in must stay alive and
// unchanged until execve(). Two strings give three entries, as execve() needs a closing null
// pointer.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (std::string& string : strings) {
        result.push_back(string.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& arguments, Output output,
                           const std::vector<std::pair<std::string, std::string>>& environment,
                           int parentDeathSignal) {
    // Everything the child needs is prepared before fork(): after it, only async-signal-safe calls are made.
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const char* equals = std::strchr(*variable, '=');
        const std::string name(*variable,
                               equals != nullptr ? static_cast<std::size_t>(equals - *variable) : 0);
        bool replaced = false;
        // Whole names are compared, so a given HOME drops the inherited "HOME=/root" but keeps
        // "HOMEPAGE=x"; the given value is appended below.
        for (const auto& added : environment) {
            replaced = replaced || added.first == name;
        }
        if (!replaced) {
            envp.emplace_back(*variable);
        }
    }
    for (const auto& [name, value] : environment) {
        envp.push_back(name + "=" + value);
    }
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envpPointers = pointers(envp);

    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the started program; the copies dup2() makes lack
    // that flag and survive execve(). On failure pid_ stays -1, as if nothing had been started.
    if (output != Output::discard && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, parentDeathSignal);
        // The death signal covers only a parent that dies after prctl(). If it died between fork()
        // and that call, the child has another parent by now and must leave by itself.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::dup2(nullFd, STDIN_FILENO);
        ::dup2(output != Output::discard ? pipeFds[1] : nullFd, STDOUT_FILENO);
        ::dup2(output == Output::pipeWithErrors ? pipeFds[1] : nullFd, STDERR_FILENO);
        ::execve(argvPointers[0], argvPointers.data(), envpPointers.data());
        ::_exit(127);
    }
    ::close(nullFd);
    // The parent has to give up its copy of the write end, or read() would never report the end of
    // the output after the child exits.
    if (output != Output::discard) {
        ::close(pipeFds[1]);
        outputFd_ = pipeFds[0];
    }
    pid_ = pid;  // Negative when fork() failed: then isRunning() is false and readLine() ends at once.
}

ChildProcess::~ChildProcess() {
    // After wait() pid_ is -1, so a process number the kernel may have given to another process is
    // not signalled here.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (outputFd_ >= 0) {
        ::close(outputFd_);
    }
}

int ChildProcess::wait() {
    int status = 0;
    if (pid_ <= 0) {
        return -1;
    }
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // An exit with status 3 gives 3; a death by SIGKILL gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProcess::terminate(int timeoutMilliseconds) {
    if (pid_ <= 0) {
        return true;
    }
    // The process's descriptor becomes readable when it ends, so the wait needs no polling.
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (exited < 0 || ::kill(pid_, SIGTERM) != 0) {
        if (exited >= 0) {
            ::close(exited);
        }
        return false;
    }
    pollfd ended{exited, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&ended, 1, timeoutMilliseconds)) < 0 && errno == EINTR) {
    }
    ::close(exited);
    if (ready <= 0) {
        return false;
    }
    wait();
    return true;
}

std::optional<std::string> ChildProcess::readLine(int timeoutMilliseconds) {
    // One deadline covers all rounds of the loop, so output that trickles in cannot extend the
    // limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (true) {
        // The buffer is searched before the deadline is checked, so a line that has already
        // arrived is returned even with a limit of 0. With "ab\ncd" buffered, "ab" is returned and
        // "cd" waits for its rest.
        if (const auto newline = buffered_.find('\n'); newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (outputFd_ < 0 || left.count() <= 0) {
            return std::nullopt;
        }
        pollfd readable{outputFd_, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[256];
        const ssize_t count = ::read(outputFd_, chunk, sizeof chunk);
        // The output has ended; text after the last newline stays in buffered_ and is not
        // returned.
        if (count == 0) {
            return std::nullopt;
        }
        if (count > 0) {
            buffered_.append(chunk, static_cast<std::size_t>(count));
        }
    }
}

}  // namespace zovovazi::testing
