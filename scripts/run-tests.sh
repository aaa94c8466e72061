#!/usr/bin/env bash
# Runs the tests of the named configurations (both when none is named), which test.sh has built. Exits
# non-zero when any test fails.
set -uo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
  presets=(release asan)
fi

status=0
for preset in "${presets[@]}"; do
  echo "== tests: $preset"
  ctest --preset "$preset" -j "$(nproc)" --timeout 300 || status=1
done
exit $status
