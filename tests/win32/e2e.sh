#!/usr/bin/env bash
# The Windows stand-in under Wine: every package compressed and restored byte for byte, in a folder past 260 characters.
# SPDX-License-Identifier: MIT
# e2e.sh <build-win folder>; WINEPREFIX must name a throw-away prefix.
set -euo pipefail
build=$(cd "$1" && pwd)
ucc=$build/System/UCC.exe
export WINEDEBUG=-all LC_ALL=C.UTF-8
: "${WINEPREFIX:?set WINEPREFIX to a throw-away Wine prefix}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A folder whose Windows name is well past MAX_PATH.
deep=$scratch
for part in "first folder with a long name" "second folder, longer still, to pass the limit" \
            "third folder, nearly there now" "fourth folder ü with non-ASCII" "fifth folder of the path" \
            "sixth folder, for good measure" "seventh folder of this long path" "and the eighth, the last"; do
  deep="$deep/$part"
done
mkdir -p "$deep"
windows_deep="Z:${deep//\//\\}"
[ "${#windows_deep}" -gt 260 ] || { echo "the test folder is only ${#windows_deep} characters"; exit 1; }

# The stand-in restores into its own folder, so it works from a copy.
system="$scratch/System"
mkdir -p "$system"
cp "$ucc" "$system/UCC.exe"

declare -A made=(
  ["DM-Deep.unr"]=300000 ["Music ü.umx"]=5000 ["Sounds.uax"]=0 ["Tiny.u"]=1 ["Tex's, with [brackets] and more.utx"]=70000
)
for name in "${!made[@]}"; do
  head -c "${made[$name]}" /dev/urandom > "$deep/$name"
  cp "$deep/$name" "$scratch/original-$name"
done
# Text-like data as well, which the codec packs tightly.
seq 1 40000 > "$deep/Notes.u"
cp "$deep/Notes.u" "$scratch/original-Notes.u"

failures=0
for file in "$deep"/*; do
  name=${file##*/}
  out=$(wine "$system/UCC.exe" compress "$windows_deep\\$name" 2>&1) || { echo "compress $name failed: $out"; failures=$((failures + 1)); continue; }
  [ -f "$file.uz" ] || { echo "no $name.uz: $out"; failures=$((failures + 1)); continue; }
  rm "$file"
  out=$(wine "$system/UCC.exe" decompress "$windows_deep\\$name.uz" 2>&1) || { echo "decompress $name failed: $out"; failures=$((failures + 1)); continue; }
  if cmp -s "$system/$name" "$scratch/original-$name"; then
    echo "restored byte for byte: $name"
  else
    echo "differs after the round trip: $name"
    failures=$((failures + 1))
  fi
done
leftovers=$(find "$scratch" -name '*.vxtmp-*' | wc -l)
[ "$leftovers" -eq 0 ] || { echo "temporary files left: $leftovers"; failures=$((failures + 1)); }
echo "$(( ${#made[@]} + 1 - failures )) passed, $failures failed"
[ "$failures" -eq 0 ]
