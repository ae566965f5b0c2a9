#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR under /usr and checks the tree it lays out:
# check_install.sh BUILD_DIR APP_ID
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
expected=("${programs[@]}" "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
          "share/icons/hicolor/scalable/apps/$id.svg")
sizes=(16 22 24 32 48 64 128 256)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/$id.png"); done

for f in "${programs[@]}"; do [ -x "$root/$f" ] || fail "$f is not an installed program"; done
# Exactly these files: no headers, libraries or tests of the build come along.
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f | sed 's|^\./||' | sort) ||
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

# The demo finds the stand-in tool beside it, as it does in the build: <demo>/../System/UCC.exe.
[ -x "$root/lib/velmorantix/bin/../System/UCC.exe" ] || fail "the demo's stand-in is not where it looks"
exit $failed
