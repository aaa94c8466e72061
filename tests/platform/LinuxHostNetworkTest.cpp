/*
 * Reads the computer name and the default route from files written into a temporary directory, so
 * the machine's own configuration cannot change the results. Each table case overwrites the same
 * file and builds a new LinuxHostNetwork before it compares the answer. The running system
 * supplies just the host name, which is the expected answer when machine-info gives no usable
 * name.
 */
#include "platform/linux/LinuxHostNetwork.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TemporaryDirectory.h"

namespace zovovazi {
namespace {

namespace fs = std::filesystem;

std::string systemHostName() {
    // HOST_NAME_MAX does not count the terminating null, hence the extra byte. The buffer starts
    // zeroed and the call is told one byte less than its size, so the last byte stays null.
    char buffer[HOST_NAME_MAX + 1] = {};
    ::gethostname(buffer, sizeof buffer - 1);
    return buffer;
}

void write(const fs::path& path, const std::string& contents) {
    // The temporary stream closes at the end of this statement, so the contents are written out
    // before the caller reads them back.
    std::ofstream(path, std::ios::binary) << contents;
}

class LinuxHostNetworkTest : public ::testing::Test {
  protected:
    testing::TemporaryDirectory directory;
    // Built from directory, which must therefore be declared first. Neither file exists until a
    // test writes it.
    LinuxHostNetwork::Files files{fs::path(directory.path()) / "machine-info",
                                  fs::path(directory.path()) / "route"};
};

TEST_F(LinuxHostNetworkTest, ComputerNameIsPrettyHostnameWithShellQuotingElseHostName) {
    ASSERT_FALSE(systemHostName().empty());
    struct Case {
        const char* contents;
        std::optional<std::string> expected;  // None: the host name.
    };
    // Inside double quotes a backslash escapes a quote, dollar, backtick or backslash and joins
    // lines before a newline, but it stays before other characters, so \n remains two characters.
    // The last complete assignment wins: an unterminated quote after Good leaves Good in place.
    const std::vector<Case> cases = {
        {"PRETTY_HOSTNAME=Studio\n", "Studio"},
        {"ICON_NAME=computer-laptop\nPRETTY_HOSTNAME=\"Anna's Laptop\"\nCHASSIS=laptop\n", "Anna's Laptop"},
        {"PRETTY_HOSTNAME='Büro \"Nord\" $HOME'", "Büro \"Nord\" $HOME"},
        {R"(PRETTY_HOSTNAME="a \"quoted\" \$name \\ \`x\` \n")", R"(a "quoted" $name \ `x` \n)"},
        {R"(PRETTY_HOSTNAME=Anna\'s\ Mac\\)", R"(Anna's Mac\)"},
        {"PRETTY_HOSTNAME=  Mixed'  single  '\"and double\"  \n", "Mixed  single  and double"},
        {"PRETTY_HOSTNAME=\"two\\\nlines\"", "twolines"},
        {"PRETTY_HOSTNAME=Old\nPRETTY_HOSTNAME=New\n", "New"},
        {"  # PRETTY_HOSTNAME=Commented\n; PRETTY_HOSTNAME=Also\nPRETTY_HOSTNAME=Kept\r\n", "Kept"},
        {"MY_PRETTY_HOSTNAME=Other\nPRETTY_HOSTNAME_X=Other\n", std::nullopt},
        {"PRETTY_HOSTNAME =Spaced\nPRETTY_HOSTNAME\n", std::nullopt},
        {"CHASSIS=desktop\n", std::nullopt},
        {"PRETTY_HOSTNAME=\n", std::nullopt},
        {"PRETTY_HOSTNAME=\"\"\n", std::nullopt},
        {"PRETTY_HOSTNAME=Good\nPRETTY_HOSTNAME=\"unterminated\nCHASSIS=x\n", "Good"},
        {"PRETTY_HOSTNAME='unterminated", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        write(files.machineInfo, c.contents);
        EXPECT_EQ(LinuxHostNetwork(files).computerName(), c.expected.value_or(systemHostName()))
            << c.contents;
    }
}

TEST_F(LinuxHostNetworkTest, ComputerNameWithoutMachineInfoIsHostName) {
    EXPECT_EQ(LinuxHostNetwork(files).computerName(), systemHostName());
}

TEST_F(LinuxHostNetworkTest, DefaultRouteIsTheUpDefaultRouteWithLowestMetric) {
    const std::string header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        const char* description;
        std::string table;
        std::string expected;
    };
    // The flags are hexadecimal: 0003 is up with a gateway, while 0201 is up with the reject bit
    // and is passed over despite its metric of 0. In the malformed table eth2's metric of -1 would
    // beat 99 if it were accepted, so the answer eth3 shows that the line was dropped.
    const std::vector<Case> cases = {
        {"one default route",
         header + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n" +
             "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
         "eth0"},
        {"the lowest metric wins, the first on a tie",
         header + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n" +
             "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n" +
             "eth1\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "eth0"},
        {"routes to networks only", header + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
         ""},
        {"an unreachable default route does not count",
         header + "*\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n" +
             "eth1\t00000000\t0100000A\t0003\t0\t0\t700\t00000000\t0\t0\t0\n",
         "eth1"},
        {"columns are found by their header",
         "Iface Metric Destination Mask Flags\nwlan0 5 00000000 00000000 0003\n", "wlan0"},
        {"malformed lines are skipped",
         header + "eth0\t0000000G\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n" + "eth1\t00000000\n" +
             "eth2\t00000000\t0101A8C0\t0003\t0\t0\t-1\t00000000\t0\t0\t0\n" +
             "eth3\t00000000\t0101A8C0\t0003\t0\t0\t99\t00000000\t0\t0\t0\n",
         "eth3"},
        {"a header without the needed columns", "Iface\tGateway\neth0\t00000000\n", ""},
        {"empty table", "", ""},
    };
    for (const Case& c : cases) {
        write(files.routeTable, c.table);
        EXPECT_EQ(LinuxHostNetwork(files).defaultRouteInterface(), c.expected) << c.description;
    }
    fs::remove(files.routeTable);
    EXPECT_EQ(LinuxHostNetwork(files).defaultRouteInterface(), "") << "missing table";
}

}  // namespace
}  // namespace zovovazi
