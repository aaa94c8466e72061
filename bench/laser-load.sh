#!/usr/bin/env bash
# Load on the laser overlay: the real receiver on an Xvfb of its own under 1,000 laser moves a second from a
# trusted phone (bench/LaserLoadHarness.cpp says what it measures and prints). It runs in network, mount and
# PID namespaces of its own, so that the receiver's fixed UDP port is its alone and nothing outlives the run.
#
# Usage: bench/laser-load.sh [build directory] (default build/release; build it first)
# Environment: SECONDS_OF_LOAD (default 30), MOVES_PER_SECOND (default 1000).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
exec tests/support/with-private-network.sh "$build/bench/laser_load_harness"
