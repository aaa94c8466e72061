#!/usr/bin/env bash
# Fails when an include breaks the layering:
# - only receiver/, app/, tests/ and bench/ include the receiver's header;
# - only platform/linux/, platform/qt/, */qt/, app/, tests/ and bench/ include Qt, X11, XCB, D-Bus or Avahi
#   headers;
# - only app/, tests/ and bench/ include app/'s headers.
# Usage: scripts/check-layering.sh [source directory]
set -uo pipefail
cd "${1:-$(dirname "$0")/..}"

sources() {
  find . -path ./build -prune -o -path ./.git -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print |
    sed 's|^\./||' | sort
}

status=0
report() {
  echo "$1: $2"
  status=1
}

while IFS= read -r file; do
  case "$file" in
    receiver/* | app/* | tests/* | bench/*) ;;
    *)
      if grep -qE '^\s*#\s*include\s*"receiver/MacBluetoothReceiver\.h"' "$file"; then
        report "$file" "includes the receiver's header outside receiver/ and app/"
      fi
      ;;
  esac
  case "$file" in
    platform/linux/* | platform/qt/* | */qt/* | app/* | tests/* | bench/*) ;;
    *)
      if grep -qE '^\s*#\s*include\s*<(Q[A-Za-z]+|Qt[A-Za-z]*/[^>]*|X11/[^>]*|xcb/[^>]*|dbus/[^>]*|avahi-[a-z]+/[^>]*|atspi/[^>]*)>' "$file"; then
        report "$file" "includes a Qt, X11, D-Bus or Avahi header outside the platform implementations and views"
      fi
      ;;
  esac
  case "$file" in
    app/* | tests/* | bench/*) ;;
    *)
      if grep -qE '^\s*#\s*include\s*"app/' "$file"; then
        report "$file" "includes a header of app/ outside app/"
      fi
      ;;
  esac
done < <(sources)

exit $status
