#pragma once

#include <gtest/gtest.h>

namespace zovovazi::testing {

// Base of tests that change interfaces or run network daemons. They run only inside the private namespaces
// of tests/support/with-private-network.sh (the launcher CTest uses for them), never on the host's network.
// Elsewhere they skip with the reason, except as root or in CI, where they must run and fail instead.
// A derived SetUp() calls this one first and returns when IsSkipped() or HasFatalFailure().
class PrivateNetworkTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

}  // namespace zovovazi::testing
