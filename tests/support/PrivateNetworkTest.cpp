/*
 * Decides from environment variables and the effective user whether a test goes on, is skipped or
 * fails.
 */
#include "tests/support/PrivateNetworkTest.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zovovazi::testing {

void PrivateNetworkTest::SetUp() {
    const char* inside = std::getenv("ZOVOVAZI_PRIVATE_NETWORK");
    if (inside != nullptr && std::string(inside) == "1") {
        return;
    }
    const char* unavailable = std::getenv("ZOVOVAZI_PRIVATE_NETWORK_UNAVAILABLE");
    const std::string reason =
        unavailable != nullptr ? unavailable : "not started through tests/support/with-private-network.sh";
    const char* ci = std::getenv("CI");
    // An empty CI variable counts as unset. FAIL() returns from SetUp(), so the skip below is
    // reached only when neither condition holds.
    if (::geteuid() == 0 || (ci != nullptr && ci[0] != '\0')) {
        FAIL() << "This test must run in a private network namespace: " << reason;
    }
    GTEST_SKIP() << reason;
}

}  // namespace zovovazi::testing
