#include "tests/support/PrivateBus.h"

#include <fstream>

namespace zovovazi::testing {

PrivateBus::PrivateBus()
    : process_("/usr/bin/dbus-daemon",
               {"--nofork", "--nopidfile", "--print-address=1", "--config-file=" + writeConfig()},
               ChildProcess::Output::pipe),
      address_(process_.readLine(kPrivateBusStartTimeoutMilliseconds).value_or("")) {}

std::string PrivateBus::writeConfig() const {
    const std::string config = directory_.path() + "/bus.conf";
    std::ofstream(config) << "<busconfig>\n"
                             "  <type>system</type>\n"
                             "  <listen>unix:path="
                          << directory_.path()
                          << "/system_bus_socket</listen>\n"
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
