#!/usr/bin/env bash
# Runs the tests of both configurations, which test.sh has built. Exits non-zero when any test fails.
set -uo pipefail
cd "$(dirname "$0")/.."

status=0
for preset in release asan; do
  echo "== tests: $preset"
  ctest --preset "$preset" -j "$(nproc)" --timeout 300 || status=1
done
exit $status
