#!/usr/bin/env bash
# Makes the Debian package in a build of its own without tests (build-deb/, or $VX_DEB_BUILD_DIR) on
# every core ($VX_JOBS caps them), then checks it with lintian, which must find no error.
# SPDX-License-Identifier: MIT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_DEB_BUILD_DIR:-$root/build-deb}
jobs=${VX_JOBS:-$(nproc)}
"$root/scripts/deps.sh"
"$root/scripts/deps.sh" dpkg-dev lintian

started=$SECONDS
# Debian's own compiler and linker flags for packages (the hardening among them), without -g: cpack
# strips the programs anyway. NDEBUG as the build types with optimisation set it.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
cppflags="$(dpkg-buildflags --get CPPFLAGS) -DNDEBUG"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DVX_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
# Everything this build has is installed; cpack would build it again one file at a time otherwise.
cmake --build "$build" -j "$jobs"
(cd "$build" && cpack -G DEB >/dev/null)
arch=$(dpkg --print-architecture)
deb=$(ls -t "$build"/velmorantix_*_"$arch".deb | head -n 1)
echo "Packed $deb in $((SECONDS - started)) s"

# Errors fail the package; warnings are shown.
said=$(lintian --tag-display-limit 0 "$deb" 2>&1) || true
[ -z "$said" ] || printf '%s\n' "$said"
if grep -q '^E: ' <<<"$said"; then
  echo "lintian finds errors in $deb" >&2
  exit 1
fi
echo "lintian: no errors"
