#!/usr/bin/env bash
# Makes the manual page velmorantix(1) from the program's own help with help2man: make_man.sh PROGRAM OUT
# SPDX-License-Identifier: MIT
#
# help2man reads `PROGRAM --help` and `--version`; each verb that --help lists gets a section of its
# own from `PROGRAM VERB --help`, so the page follows the command line as it grows.
set -euo pipefail
program=$1
out=$2
include=$(mktemp)
trap 'rm -f "$include"' EXIT

# The verbs are the words at the start of the lines under "Subcommands:".
verbs=$("$program" --help | awk '/^[A-Za-z].*:$/ { on = ($0 == "Subcommands:"); next } on && /^  [a-z]/ { print $1 }')
[ -n "$verbs" ] || { echo "make_man.sh: $program --help lists no verbs" >&2; exit 1; }

# Text as roff shows it unchanged: backslashes escaped, and no line taken for a request.
as_roff() { sed -e 's/\\/\\e/g' -e "s/^[.']/\\\\\\&&/"; }
{
  echo "[COMMANDS]"
  for verb in $verbs; do
    echo ".SS $verb"
    echo ".nf"
    "$program" "$verb" --help | as_roff
    echo ".fi"
  done
  cat <<'TEXT'
[FILES]
.TP
.I $XDG_CONFIG_HOME/Velmorantix.ini
The settings file, or
.I ~/.config/Velmorantix.ini
when XDG_CONFIG_HOME is not set. The command line takes the tool's path, the folders and the
timeout from it and never writes it.
[EXIT STATUS]
0 when every file succeeded or was skipped, 1 when any failed or a run was refused, 2 for a
wrong option, folder or tool, 130 when Ctrl+C stopped the run.
[SEE ALSO]
.BR velmorantix-demo (1)
TEXT
} >"$include"

help2man --no-info --section=1 --name="convert Unreal Tournament packages to .uz files and back" \
  --include="$include" --output="$out" "$program"
