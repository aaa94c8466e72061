/*
 * Runs Xvfb as a child process and learns from its first line of output which display it took; the
 * display name stays empty unless that line arrives in time.
 */
#include "tests/support/XvfbServer.h"

namespace zovovazi::testing {

namespace {

constexpr int kStartTimeoutMilliseconds = 20000;

std::vector<std::string> serverArguments(const std::vector<std::string>& extraArguments) {
    // "-displayfd 1" makes the server write its display number to standard output, which the pipe
    // carries here.
    std::vector<std::string> arguments{
        "-displayfd",
        "1",
        "-nolisten",
        "tcp",
        "-screen",
        "0",
        std::to_string(XvfbServer::kScreenWidth) + "x" + std::to_string(XvfbServer::kScreenHeight) + "x24"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    return arguments;
}

}  // namespace

XvfbServer::XvfbServer(const std::vector<std::string>& extraArguments)
    : process_("/usr/bin/Xvfb", serverArguments(extraArguments), ChildProcess::Output::pipe) {
    // The server writes the display number it chose once it accepts connections.
    if (const auto number = process_.readLine(kStartTimeoutMilliseconds);
        number && !number->empty() && number->find_first_not_of("0123456789") == std::string::npos) {
        // "7" becomes ":7"; an empty line or one with other characters leaves the name empty.
        displayName_ = ":" + *number;
    }
}

}  // namespace zovovazi::testing
