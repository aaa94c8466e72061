#!/usr/bin/env bash
# Installs what is missing, builds the release and sanitizer configurations and runs every test of both.
# Exits non-zero on any failure. Name presets to build and test only those: ./test.sh release
set -euo pipefail
cd "$(dirname "$0")"

presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
  presets=(release asan)
fi

scripts/install-deps.sh

for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
done
ln -sf build/release/compile_commands.json compile_commands.json

if [ -n "${DISPLAY:-}" ]; then
  exec scripts/run-tests.sh "${presets[@]}"
fi
# One virtual X display for the whole run; tests that need a display of their own start it themselves.
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" scripts/run-tests.sh "${presets[@]}"
