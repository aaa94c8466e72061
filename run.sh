#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and starts the receiver. Without a display it
# runs headless and still serves its network links.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
ln -sf build/release/compile_commands.json compile_commands.json
exec build/release/ZovovaziMac.app/Contents/MacOS/zovovazi-receiver "$@"
