#!/usr/bin/env bash
# Checks the desktop entry as desktop-file-validate reads it and against the metainfo: check_entry.sh DESKTOP METAINFO
# SPDX-License-Identifier: MIT
set -euo pipefail
desktop=$1
metainfo=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Its hints count too: two main categories, for one, put the program twice in the menu.
said=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate rejects the entry"
[ -z "$said" ] || fail "desktop-file-validate: $said"

# Software centres and menus file the program alike only when both name the same categories.
entry=$(sed -n 's/^Categories=//p' "$desktop" | tr ';' '\n' | sed '/^$/d')
listed=$(sed -n 's|.*<category>\(.*\)</category>.*|\1|p' "$metainfo")
[ "$entry" = "$listed" ] ||
  fail "the desktop entry's categories ($(echo $entry)) differ from the metainfo's ($(echo $listed))"
exit $failed
