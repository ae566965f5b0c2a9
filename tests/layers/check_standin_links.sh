#!/bin/sh
# Fails when the stand-in tool links the toolkit or libzip, which it has no use for.
# SPDX-License-Identifier: MIT
# usage: check_standin_links.sh UCC.exe
set -eu
libs=$(ldd "$1")
echo "$libs"
if echo "$libs" | grep -E 'libwx|libzip' >/dev/null; then
  echo "$1 links a library it must not: $(echo "$libs" | grep -E 'libwx|libzip' | awk '{print $1}' | tr '\n' ' ')" >&2
  exit 1
fi
