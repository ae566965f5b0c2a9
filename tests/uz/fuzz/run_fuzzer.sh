#!/bin/sh
# Runs one fuzzer for a bounded time from its seeds; fails on any crash, leak,
# hang (10 s per input) or allocation beyond 512 MB.
# SPDX-License-Identifier: MIT
# usage: run_fuzzer.sh FUZZER WORKDIR SECONDS SEEDDIR...
set -eu
fuzzer=$1; work=$2; seconds=$3; shift 3
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
seeds=""
for d in "$@" ${VX_EXTRA_SEEDS:-}; do
  [ -d "$d" ] && seeds="$seeds $d"
done
# The seeds are read, the grown corpus is written into the work folder only.
# shellcheck disable=SC2086
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1536 -malloc_limit_mb=512 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" $seeds
