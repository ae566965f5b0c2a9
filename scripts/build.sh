#!/usr/bin/env bash
# Configures and builds the project into build/ (or $VX_BUILD_DIR): every target, or
# only those named in $VX_BUILD_TARGETS (separated by spaces), with $VX_JOBS jobs (one a core by default).
# SPDX-License-Identifier: MIT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${VX_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
targets=()
for t in ${VX_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j "${VX_JOBS:-$(nproc)}" "${targets[@]}"
