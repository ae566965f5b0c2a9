#!/usr/bin/env bash
# Builds the project and runs every benchmark; fails when any of them misses its target.
# SPDX-License-Identifier: MIT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Benchmarks measure an optimised build of their own, apart from the tests' build.
export VX_BUILD_DIR=${VX_BUILD_DIR:-$root/build-bench}
export VX_BUILD_TYPE=${VX_BUILD_TYPE:-Release}
build=$VX_BUILD_DIR
"$root/scripts/build.sh"
mkdir -p "$root/bench/out"
status=0
while IFS= read -r bench; do
  name=$(basename "$bench")
  echo "== $name"
  # What the benchmark before left to the disk (its files deleted, blocks
  # still to be freed) goes out first, so it does not land in this one's rounds.
  sync
  "$bench" 2>&1 | tee "$root/bench/out/$name.txt" || status=1
done < <(find "$build/bench" -type f -name 'bench_*' -perm -u+x | sort)
exit "$status"
