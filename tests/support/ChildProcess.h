#pragma once

#include <signal.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zovovazi::testing {

// A helper program a test runs, such as a private bus daemon or X server. It is killed when the object is
// destroyed, and signalled by the kernel when the test process dies first, so no daemon outlives a failed
// test.
class ChildProcess {
  public:
    enum class Output { discard, pipe, pipeWithErrors };

    // Runs the program at the absolute path with the arguments (argv[0] excluded) and the test's environment
    // plus the given variables. Its standard output is discarded or kept for readLine(); its standard error
    // is discarded unless it is kept together with the output (pipeWithErrors). When the test process dies
    // first, the kernel sends the program the parent-death signal: SIGKILL, unless the program must stop what
    // it started itself (SIGTERM).
    ChildProcess(const std::string& path, const std::vector<std::string>& arguments,
                 Output output = Output::discard,
                 const std::vector<std::pair<std::string, std::string>>& environment = {},
                 int parentDeathSignal = SIGKILL);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool isRunning() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next line of the piped output without its newline; none when the output ends or nothing complete
    // arrives within the time limit.
    std::optional<std::string> readLine(int timeoutMilliseconds);

    // Waits for the program to end and returns its exit status, -1 when a signal ended it.
    int wait();

    // Asks the program to end (SIGTERM), so that it can stop what it started itself, and waits for it up to
    // the time limit; true when it ended within it (it is killed later, on destruction, otherwise).
    bool terminate(int timeoutMilliseconds);

  private:
    pid_t pid_ = -1;
    int outputFd_ = -1;
    std::string buffered_;
};

}  // namespace zovovazi::testing
