#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on a demo setup of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
exec "$build/app/velmorantix-demo" "$@"
