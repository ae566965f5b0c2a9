#!/usr/bin/env bash
# Builds the Windows program and runs its tests under Wine: the cross-built test executables, then one end-to-end round trip of the stand-in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_WIN_BUILD_DIR:-$root/build-win}
jobs=${VX_JOBS:-$(nproc)}

# One throw-away Wine prefix for the whole run, gone when it ends.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/vx-wine-XXXXXX")
export WINEPREFIX WINEDEBUG=-all
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1 || true

"$root/scripts/build-windows.sh"

skipped=$(sed -e '/^#/d' -e 's/[[:space:]]*|.*$//' "$root/tests/win32/not-on-windows.txt" | paste -sd'|')
# A server that stays up for the whole run, and the prefix's services started now:
# started on demand by the first test instead, they would inherit that test's
# output and hold it open, and ctest would count the test as running (and keep
# one of its slots) until the services ended with the run.
wineserver -p
wineboot >/dev/null 2>&1 || true
(cd "$build" && ctest -j "$jobs" --timeout 120 --output-on-failure -E "$skipped")
"$root/tests/win32/e2e.sh" "$build"
