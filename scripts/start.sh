#!/usr/bin/env bash
# Installs what is missing, builds the program and the stand-in tool, and starts it on a demo setup of its own.
# SPDX-License-Identifier: MIT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BUILD_DIR:-$root/build}
# Only what the demo starts is built here; ./scripts/test.sh builds everything.
VX_BUILD_TARGETS="velmorantix-demo ucc_standin" "$root/scripts/build.sh"
exec "$build/app/velmorantix-demo" "$@"
