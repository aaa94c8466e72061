#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang and libFuzzer (-fsanitize=fuzzer,address,undefined) in
# build/fuzz and runs each for the given number of seconds (60 when none is given), starting from its seed
# corpus. Name targets after the seconds to run only those: scripts/fuzz.sh 300 UdpDatagram LinkLine
# New inputs go to build/fuzz/corpus/<target>, findings to build/fuzz/findings/<target>-*. Exits non-zero
# when a target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(LinkLine WatchCommand NumberParsing SettingsDocument TrustStoreLoad SlideCounter Unicode UdpDatagram
           BleWriteBatch)
fi
if ! command -v clang++ >/dev/null; then
  echo "clang++ is needed: install clang" >&2
  exit 1
fi

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DZOVOVAZI_FUZZ=ON >/dev/null
cmake --build build/fuzz -j 8 --target "${targets[@]/%/Fuzz}"

status=0
for target in "${targets[@]}"; do
  corpus="build/fuzz/corpus/$target"
  findings="build/fuzz/findings"
  mkdir -p "$corpus" "$findings"
  echo "== $target: $seconds s"
  if ! "build/fuzz/tests/fuzz/${target}Fuzz" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/$target-" "$corpus" "tests/fuzz/corpus/$target"; then
    status=1
  fi
done
exit $status
