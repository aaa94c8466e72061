/*
 * Starts a dbus-daemon of its own for a test, with a socket and a configuration file in the
 * object's directory. The daemon prints its address on standard output, and that line becomes
 * address_.
 */
#include "tests/support/PrivateBus.h"

#include <fstream>

namespace zovovazi::testing {

namespace {

// How long the daemon may take to come up on a loaded machine.
constexpr int kStartTimeoutMilliseconds = 20000;

}  // namespace

// The initialisers depend on member order: directory_ must exist before writeConfig() runs for
// process_, and process_ before address_ reads from it. If no line arrives in time, the address is
// empty.
PrivateBus::PrivateBus(Role role)
    : process_("/usr/bin/dbus-daemon",
               {"--nofork", "--nopidfile", "--print-address=1", "--config-file=" + writeConfig(role)},
               ChildProcess::Output::pipe),
      address_(process_.readLine(kStartTimeoutMilliseconds).value_or("")) {}

std::string PrivateBus::writeConfig(Role role) const {
    const std::string config = directory_.path() + "/bus.conf";
    // The temporary stream closes with this statement, so the file is complete before the daemon
    // starts. The policy lets any client own any name, which allows a mock to take the name of a
    // system service.
    std::ofstream(config) << "<busconfig>\n"
                             "  <type>"
                          << (role == Role::system ? "system" : "session")
                          << "</type>\n"
                             "  <listen>unix:path="
                          << directory_.path()
                          << "/bus_socket</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    return config;
}

}  // namespace zovovazi::testing
