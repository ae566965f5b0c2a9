#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (windows open under Xvfb), then the Windows tests under Wine; $VX_JOBS caps the parallel jobs.
# SPDX-License-Identifier: MIT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BUILD_DIR:-$root/build}
VX_BUILD_TARGETS= "$root/scripts/build.sh"
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "${VX_JOBS:-$(nproc)}" "$@"
# Then the Windows program, cross-built and tested under Wine (VX_SKIP_WINDOWS=1 leaves it out).
if [ -z "${VX_SKIP_WINDOWS:-}" ]; then
  "$root/scripts/test-windows.sh"
fi
