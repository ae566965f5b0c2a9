#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR under /usr and checks the tree it lays out:
# check_install.sh BUILD_DIR APP_ID
# SPDX-License-Identifier: MIT
set -euo pipefail
build=$1
id=$2
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
root=$dest/usr
failed=0
fail() { echo "FAIL: $*"; failed=1; }

programs=(bin/velmorantix lib/velmorantix/bin/velmorantix-demo lib/velmorantix/System/UCC.exe)
expected=("${programs[@]}" bin/velmorantix-demo "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
          "share/icons/hicolor/scalable/apps/$id.svg" share/man/man1/velmorantix.1.gz
          share/man/man1/velmorantix-demo.1.gz share/bash-completion/completions/velmorantix
          share/doc/velmorantix/copyright share/doc/velmorantix/changelog.gz share/doc/velmorantix/README.md)
sizes=(16 22 24 32 48 64 128 256)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/$id.png"); done

for f in "${programs[@]}"; do [ -x "$root/$f" ] || fail "$f is not an installed program"; done
# Exactly these files: no headers, libraries or tests of the build come along.
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . ! -type d | sed 's|^\./||' | sort) ||
  fail "the installed files differ from the expected tree (< expected, > installed)"

# Each PNG is as large as the folder it lies in says (width and height from its header).
for s in "${sizes[@]}"; do
  png=$root/share/icons/hicolor/${s}x${s}/apps/$id.png
  [ -f "$png" ] || continue
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
  w=$(( (w0 << 24) | (w1 << 16) | (w2 << 8) | w3 )); h=$(( (h0 << 24) | (h1 << 16) | (h2 << 8) | h3 ))
  [ "$w" -eq "$s" ] && [ "$h" -eq "$s" ] || fail "${s}x${s} icon is ${w}x${h}"
done
grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is no SVG"

# The desktop entry starts the installed program and names the installed icon;
# the metainfo names the desktop entry.
desktop=$root/share/applications/$id.desktop
if [ -f "$desktop" ]; then
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  [ -x "$root/bin/${exec_line%% *}" ] || fail "Exec=$exec_line is not in bin"
  grep -qx "Icon=$id" "$desktop" || fail "the desktop entry does not name the icon $id"
fi
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$root/share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo does not name the desktop entry"
grep -q "<id>$id</id>" "$root/share/metainfo/$id.metainfo.xml" || fail "the metainfo's id is not $id"

# The demo finds the stand-in tool beside it, as it does in the build: <demo>/../System/UCC.exe;
# the one on the PATH is a link to it.
[ -x "$root/lib/velmorantix/bin/../System/UCC.exe" ] || fail "the demo's stand-in is not where it looks"
[ "$(readlink -f "$root/bin/velmorantix-demo")" = "$(readlink -f "$root/lib/velmorantix/bin/velmorantix-demo")" ] ||
  fail "bin/velmorantix-demo does not lead to the demo"

# The manual page is the program's own help made into roff, a section for each verb.
man=$(zcat "$root/share/man/man1/velmorantix.1.gz")
grep -q '^\.TH VELMORANTIX "1"' <<<"$man" || fail "velmorantix.1 is no section 1 manual page"
for verb in $("$build/app/velmorantix" --help | awk '/^[A-Za-z].*:$/ { on = ($0 == "Subcommands:"); next } on && /^  [a-z]/ { print $1 }'); do
  grep -qx "\.SS $verb" <<<"$man" || fail "velmorantix.1 has no section for $verb"
done
zcat "$root/share/doc/velmorantix/changelog.gz" | head -1 | grep -q '^velmorantix (' || fail "changelog.gz is no Debian changelog"
exit $failed
