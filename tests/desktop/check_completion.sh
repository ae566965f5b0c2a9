#!/usr/bin/env bash
# Checks that the bash completion offers every verb and option the program's help prints, and nothing
# the program does not know: check_completion.sh PROGRAM COMPLETION
# SPDX-License-Identifier: MIT
set -uo pipefail
program=$1
completion=$2
# The completion's helpers (_init_completion, _filedir) come from bash-completion.
source /usr/share/bash-completion/bash_completion
source "$completion"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The words the completion offers for the last of the words given, as bash asks for them.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _velmorantix velmorantix "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}"
}
# The verbs a help lists (under "Subcommands:"), and its options' names (-h,--help gives both).
verbs_in() { awk '/^[A-Za-z].*:$/ { on = ($0 == "Subcommands:"); next } on && /^  [a-z]/ { print $1 }'; }
options_in() { awk '/^  -/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'; }

# Every word of want is among got; every option in got is among want.
check() {
  local where=$1 want=$2 got=$3 word
  for word in $want; do grep -qxF -- "$word" <<<"$got" || fail "$where: $word is not offered"; done
  for word in $got; do
    # A here-string, not a pipe: grep -q stops reading early, and under pipefail the writer's
    # broken pipe would count as a miss.
    case $word in -*) grep -qxF -- "$word" <<<"$(printf '%s\n' $want)" || fail "$where: $word is offered but not in the help";; esac
  done
}

help=$("$program" --help)
verbs=$(verbs_in <<<"$help")
[ -n "$verbs" ] || fail "$program --help lists no verbs"
check "velmorantix" "$verbs $(options_in <<<"$help")" "$(offered velmorantix "")"
for verb in $verbs; do
  check "velmorantix $verb" "$(options_in < <("$program" "$verb" --help))" "$(offered velmorantix "$verb" -)"
done
exit $failed
