#!/usr/bin/env bash
# The Windows edition's tests: cross-builds brindle.exe, orvane.exe and the
# test programs with mingw-w64, then runs them under Wine on a private Xvfb
# display with a fresh Wine prefix:
#   - every unit test program (ctest starts each through Wine);
#   - brindle.exe against the Linux brindle of LINUX_BUILD_DIR (default
#     build/) on the same commands and files;
#   - orvane.exe driven with xdotool as a person would.
#
#   test-windows.sh [LINUX_BUILD_DIR]
#
# ORVANE_WINDOWS_SCREENSHOT=FILE.png also saves a picture of the window
# after a Learn.
set -euo pipefail
ORVANE_ROOT=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(realpath "${1:-$ORVANE_ROOT/build}")
windows_build="$ORVANE_ROOT/build-windows"

"$ORVANE_ROOT/scripts/build-windows.sh" "$windows_build"

source "$ORVANE_ROOT/tests/win32/wine_session.sh"
session=$(mktemp -d)
trap 'wine_session_stop; rm -rf "$session"' EXIT
start=$(date +%s)
wine_session_start "$session"
echo "Wine prefix ready in $(($(date +%s) - start)) s"

status=0
echo "== Windows unit tests under Wine =="
(cd "$windows_build" && timeout -k 10 900 ctest --output-on-failure --timeout 300) || status=1

echo "== brindle.exe against the Linux brindle =="
if [ -x "$linux_build/brindle" ]; then
  "$ORVANE_ROOT/tests/win32/brindle_wine.sh" "$linux_build/brindle" "$windows_build" || status=1
else
  echo "no Linux brindle in $linux_build to compare with" >&2
  status=1
fi

echo "== orvane.exe driven under Wine =="
"$ORVANE_ROOT/tests/win32/orvane_wine.sh" "$windows_build" "${ORVANE_WINDOWS_SCREENSHOT:-}" || status=1

echo "== Windows stage: $(($(date +%s) - start)) s under Wine =="
exit $status
