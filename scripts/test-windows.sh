#!/usr/bin/env bash
# Builds the Windows program and runs its tests under Wine: the cross-built test executables, then one end-to-end round trip of the stand-in.
# SPDX-License-Identifier: MIT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_WIN_BUILD_DIR:-$root/build-win}
jobs=${VX_JOBS:-$(nproc)}

# One throw-away Wine prefix for the whole run, gone when it ends.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/vx-wine-XXXXXX")
# Wine would put the shortcuts the installer makes into the menus of this
# machine's desktop; the run keeps to its prefix.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1 || true
# A new prefix links Desktop, Documents and the like to the home folder; here they are folders of its own.
profile=$(winepath -u "$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')")
for link in "$profile"/*; do
  if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
done
# Under Xvfb no window manager runs, and Wine waits two seconds for one at each
# window it hides or closes unless it keeps its windows to itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null

"$root/scripts/build-windows.sh"

skipped=$(sed -e '/^#/d' -e 's/[[:space:]]*|.*$//' "$root/tests/win32/not-on-windows.txt" | paste -sd'|')
# The tests run on a display of their own, where the window tests open their
# windows. Wine's server starts first and stays to the end: otherwise each
# program started after the last one ended brings Wine's services up again,
# seconds each. They start on that display with their output elsewhere, since
# started by a test they would hold its output open and CTest would count that
# test, and its slot, as running to the end.
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  wineserver -k 2>/dev/null; wineserver -w
  wineserver -p >/dev/null 2>&1 && wine cmd /c exit >/dev/null 2>&1
  ctest -j "$1" --timeout 120 --output-on-failure -E "$2"' tests "$jobs" "$skipped")
"$root/tests/win32/e2e.sh" "$build"
# What people get: both programs, stripped, the stand-in in a System folder of
# its own, the README, the licence and the notices of the libraries the programs carry.
zip=$(ls "$root"/dist/Velmorantix-*-win64.zip | head -1)
for entry in Velmorantix.exe Velmorantix.com System/UCC.exe README.md LICENSE THIRD-PARTY-NOTICES.txt; do
  unzip -l "$zip" "$entry" >/dev/null || { echo "missing from $zip: $entry"; exit 1; }
done
grep -q "==== libzip" <(unzip -p "$zip" THIRD-PARTY-NOTICES.txt) || { echo "no libzip notice in $zip"; exit 1; }
grep -q "^MIT License" <(unzip -p "$zip" LICENSE) || { echo "no MIT licence in $zip"; exit 1; }
unpacked=$(mktemp -d)
trap 'cleanup; rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
for program in Velmorantix.exe Velmorantix.com System/UCC.exe; do
  if x86_64-w64-mingw32-objdump -h "$unpacked/$program" | grep -q '\.debug_'; then
    echo "$program in $zip still has debug sections"; exit 1
  fi
done
echo "the zip holds the stripped programs, the README, the licence and the libraries' notices"

# The installer, run silently as a user would with /S: the files, the Start-menu entry and the
# desktop shortcut (chosen unless unticked), then the uninstaller takes them all away again.
setup=$(ls "$root"/dist/Velmorantix-*-win64-setup.exe | head -1)
appdata_local=$(winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')")
installed=$appdata_local/Programs/Velmorantix
desktop=$profile/Desktop
# Its version record names who makes it.
for field in "The Velmorantix developers" "Copyright (c) 2026-2027 The Velmorantix developers"; do
  strings -el "$setup" | grep -qxF "$field" || { echo "the installer's version record lacks \"$field\""; exit 1; }
done
wine "$setup" /S
for f in Velmorantix.exe Velmorantix.com System/UCC.exe README.md LICENSE THIRD-PARTY-NOTICES.txt Uninstall.exe; do
  [ -f "$installed/$f" ] || { echo "the installer did not install $f into $installed"; exit 1; }
done
[ -f "$desktop/Velmorantix.lnk" ] || { echo "the installer made no desktop shortcut in $desktop"; exit 1; }
wine "$installed/Uninstall.exe" /S "_?=$(winepath -w "$installed")"
for f in Velmorantix.exe LICENSE System/UCC.exe; do
  [ ! -e "$installed/$f" ] || { echo "the uninstaller left $f"; exit 1; }
done
[ ! -e "$desktop/Velmorantix.lnk" ] || { echo "the uninstaller left the desktop shortcut"; exit 1; }
echo "the installer installs the programs, the licence and the shortcuts, and the uninstaller removes them"
