#!/usr/bin/env bash
# Installs the .deb on a fresh Debian 12 in a chroot and checks that the installed program works there.
# SPDX-License-Identifier: MIT
#
# Needs root (debootstrap, chroot, mount) and Debian's package mirror, so the test command leaves it
# out. A minimal bookworm made once by debootstrap is kept in ~/.cache/velmorantix-deb (or
# $VX_DEB_CACHE); every run works on a fresh copy of it, which it removes afterwards. It installs the
# package with its Depends alone (no Recommends), then starts the program from the installed desktop
# entry on a display of its own, takes a screenshot, and runs `--version`, a `compress` run with the
# stand-in tool and a `decompress` run back without a display. What it saw lands in <build>/check-deb/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_DEB_BUILD_DIR:-$root/build-deb}
cache=${VX_DEB_CACHE:-$HOME/.cache/velmorantix-deb}
suite=bookworm
out=$build/check-deb
app_id=io.github.velmorantix.Velmorantix
user=vx

[ "$(id -u)" -eq 0 ] || { echo "check-deb.sh needs root: it uses debootstrap, chroot and mount" >&2; exit 2; }
"$root/scripts/deps.sh" debootstrap xvfb xdotool x11-utils imagemagick

started=$SECONDS
step() { echo "== $* ($((SECONDS - started)) s)"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# The package as scripts/package.sh makes it (and lintian passes it), in its build without tests.
step "building the package"
VX_DEB_BUILD_DIR=$build "$root/scripts/package.sh" >/dev/null
arch=$(dpkg --print-architecture)
deb=$(ls -t "$build"/velmorantix_*_"$arch".deb | head -n 1)
echo "package: $deb"
rm -rf "$out"
mkdir -p "$out"

# The minimal system, made once; a half-made one from a stopped run is made again.
base=$cache/$suite-minbase
mkdir -p "$cache"
if [ ! -d "$base" ]; then
  step "making a minimal $suite with debootstrap"
  findmnt -rn -o TARGET | grep -q "^$base.part/" && fail "$base.part still has mounts; unmount them first"
  rm -rf --one-file-system "$base.part"
  debootstrap --variant=minbase "$suite" "$base.part" >"$cache/debootstrap.log" 2>&1 ||
    fail "debootstrap failed; see $cache/debootstrap.log"
  # What a fresh install also has: the suite's updates and security updates from the same mirror.
  mirror=$(awk '$1 == "deb" { print $2; exit }' "$base.part/etc/apt/sources.list")
  printf 'deb %s %s-updates main\ndeb %s-security %s-security main\n' \
    "$mirror" "$suite" "$mirror" "$suite" >>"$base.part/etc/apt/sources.list"
  mv "$base.part" "$base"
fi

work=$(mktemp -d "$cache/run.XXXXXX")
xvfb_pid=
# Whatever happens: end what runs in the copy, unmount what was mounted in it, then remove it.
cleanup() {
  local status=$? pid target
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/root" 2>/dev/null)" = "$work" ] && kill -9 "${pid#/proc/}" 2>/dev/null
  done
  for target in $(findmnt -rn -o TARGET | grep "^$work/" | sort -r); do
    umount "$target" 2>/dev/null || umount -l "$target"
  done
  if findmnt -rn -o TARGET | grep -q "^$work/"; then
    echo "FAIL: $work still has mounts and is left in place" >&2
    status=1
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT

step "copying the minimal system"
cp -a "$base/." "$work/"
chmod 755 "$work"
mount -t proc proc "$work/proc"
mount -t sysfs sysfs "$work/sys"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$work/dev/pts"
cp /etc/resolv.conf "$work/etc/resolv.conf"
in_root() { chroot "$work" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
user_env=(chroot --userspec="$user:$user" "$work" env -i PATH=/usr/local/bin:/usr/bin:/bin
          HOME="/home/$user" USER="$user" LOGNAME="$user")
as_user() { "${user_env[@]}" "$@"; }

step "apt-get update"
in_root apt-get update -qq >"$out/apt.log" 2>&1 || fail "apt-get update failed; see $out/apt.log"
in_root dpkg-query -W -f='${Package}\n' | sort >"$out/before.txt"

step "installing $(basename "$deb")"
cp "$deb" "$work/tmp/"
in_root apt-get install -y --no-install-recommends "/tmp/$(basename "$deb")" >>"$out/apt.log" 2>&1 ||
  fail "the package did not install; see $out/apt.log"
in_root dpkg-query -W -f='${Package}\n' | sort >"$out/after.txt"
comm -13 "$out/before.txt" "$out/after.txt" >"$out/pulled.txt"
echo "pulled $(wc -l <"$out/pulled.txt") packages: $(tr '\n' ' ' <"$out/pulled.txt")"

# Every library each installed program loads is there.
programs=(/usr/bin/velmorantix /usr/bin/velmorantix-demo /usr/lib/velmorantix/bin/velmorantix-demo
          /usr/lib/velmorantix/System/UCC.exe)
for p in "${programs[@]}"; do
  [ -x "$work$p" ] || fail "$p is not installed"
  missing=$(in_root ldd "$p" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$p lacks libraries: $missing"
done

# The desktop entry, its icon and the metainfo, where a desktop looks for them.
desktop=$work/usr/share/applications/$app_id.desktop
[ -f "$desktop" ] || fail "no desktop entry $app_id.desktop"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$work/usr/share/icons/hicolor/index.theme" ] ||
  fail "no hicolor icon theme: the desktop cannot look up the icon $icon"
[ -f "$work/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "the icon $icon is not in hicolor"
# The toolkits read the theme's cache in place of its folders once one is there: it must hold the icon.
cache_file=$work/usr/share/icons/hicolor/icon-theme.cache
[ ! -f "$cache_file" ] || grep -qa "$icon" "$cache_file" || fail "the hicolor icon cache lacks $icon"
[ -f "$work/usr/share/metainfo/$app_id.metainfo.xml" ] || fail "no metainfo $app_id.metainfo.xml"

# What Debian asks of every package: its licence and changelog where the package's documents lie.
for f in copyright changelog.gz; do
  [ -f "$work/usr/share/doc/velmorantix/$f" ] || fail "no /usr/share/doc/velmorantix/$f"
done

in_root useradd -m -s /bin/sh "$user"

step "velmorantix --version, with no display"
as_user velmorantix --version | tee "$out/version.txt"
grep -qx "velmorantix $(dpkg-deb -f "$deb" Version)" "$out/version.txt" || fail "--version does not print the package's version"

step "velmorantix compress with the installed stand-in, with no display"
maps=/home/$user/Maps
as_user mkdir "$maps"
# Real packages of the engine (a decompress run takes nothing else for one), made here by the
# host's python: one that squeezes well, one of arbitrary bytes, one small.
python3 - "$work$maps" <<'PY'
import os, struct, sys
def index(v):
    out, m = bytearray(), abs(v)
    b = (m & 0x3f) | (0x80 if v < 0 else 0)
    m >>= 6
    out.append(b | (0x40 if m else 0))
    while m:
        out.append((m & 0x7f) | (0x80 if m >> 7 else 0))
        m >>= 7
    return bytes(out)
def package(payload):
    names = [b"None", b"Payload"]
    head_size = 36 + 16 + 4 + 8
    table = b"".join(index(len(n) + 1) + n + b"\0" + struct.pack("<I", 0x70010) for n in names)
    data_at = head_size + len(table)
    exports_at = data_at + len(payload)
    export = index(0) + index(0) + struct.pack("<I", 0) + index(1) + struct.pack("<I", 0x70004) + index(len(payload))
    if payload:
        export += index(data_at)
    head = struct.pack("<IHHIiiiiii", 0x9E2A83C1, 69, 0, 1, len(names), head_size, 1, exports_at, 0, exports_at)
    head += os.urandom(16) + struct.pack("<iii", 1, 1, len(names))
    return head + table + payload + export
folder = sys.argv[1]
files = {"DM-Check.unr": b"".join(b"Actor Brush Light Mover %d " % i for i in range(3000)),
         "Check.utx": os.urandom(65536), "Check.u": b"class Check extends Actor;"}
for name, payload in files.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(package(payload))
PY
in_root chown "$user:$user" "$maps/DM-Check.unr" "$maps/Check.utx" "$maps/Check.u"
status=0
as_user velmorantix compress --ucc /usr/lib/velmorantix/System/UCC.exe "$maps" >"$out/compress.txt" 2>&1 || status=$?
cat "$out/compress.txt"
[ "$status" -eq 0 ] || fail "compress exited with $status"
for f in DM-Check.unr Check.utx Check.u; do
  [ -s "$work$maps/Compress/$f.uz" ] || fail "no $f.uz in Compress"
  [ -f "$work$maps/Compress/Backup/$f" ] || fail "$f was not moved into Backup"
done

step "starting the program from its desktop entry"
# Exec's field codes (%f, %U, ...) stand for files to open; started from a menu they are empty.
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | sed 's/%[fFuUdDnNickvm]//g; s/%%/%/g')
case $exec_line in *[\"\'\\\`\$]*) fail "Exec=$exec_line has quoting this check does not read";; esac
read -ra exec_argv <<<"$exec_line"
exec 5>"$out/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 5>&-
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
[ -s "$out/display" ] || fail "Xvfb did not start; see $out/xvfb.log"
display=:$(cat "$out/display")
# The chroot reaches the display through the server's abstract socket, which needs no shared folder.
# The subshell execs, so the job's id is the program's own, which its windows carry.
(exec "${user_env[@]}" DISPLAY="$display" "${exec_argv[@]}" >"$out/window.log" 2>&1) &
app_pid=$!
DISPLAY=$display timeout 60 xdotool search --sync --onlyvisible --pid "$app_pid" >/dev/null 2>&1 ||
  { cat "$out/window.log" >&2; fail "no window of Exec=$exec_line appeared"; }
# Let the toolkit map and draw every window it opens at start before the picture is taken.
sleep 2
kill -0 "$app_pid" 2>/dev/null || fail "the program ended; see $out/window.log"
DISPLAY=$display import -window root "$out/screenshot.png"
# The main window is the program's largest.
main=0 area=0
for w in $(DISPLAY=$display xdotool search --onlyvisible --pid "$app_pid"); do
  eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$w")"
  [ $((WIDTH * HEIGHT)) -gt "$area" ] && main=$w area=$((WIDTH * HEIGHT)) size=${WIDTH}x$HEIGHT
done
title=$(DISPLAY=$display xdotool getwindowname "$main")
wm_class=$(DISPLAY=$display xprop -id "$main" WM_CLASS | sed 's/^WM_CLASS(STRING) = //')
echo "main window: \"$title\", $size, WM_CLASS $wm_class; screenshot $out/screenshot.png"
case $title in Velmorantix*) ;; *) fail "the largest window is titled \"$title\"";; esac
[ "$area" -ge $((400 * 300)) ] || fail "the main window is only $size"
DISPLAY=$display xprop -id "$main" _NET_WM_ICON | grep -q '^_NET_WM_ICON(CARDINAL) =' ||
  fail "the main window has no icon for the task bar"
# A desktop matches the window to its entry by the class the entry names.
wm_startup=$(sed -n 's/^StartupWMClass=//p' "$desktop")
if [ -n "$wm_startup" ]; then
  grep -q "\"$wm_startup\"" <<<"$wm_class" || fail "StartupWMClass=$wm_startup is not the window's class $wm_class"
fi
colours=$(convert "$out/screenshot.png" -format %k info:)
[ "$colours" -gt 16 ] || fail "the screenshot has $colours colours: nothing was drawn"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true

step "velmorantix decompress with a copy of the stand-in, with no display"
# The tool restores into its own folder, as the game's does, so it works from a System folder of the user's.
game=/home/$user/Game
as_user mkdir -p "$game/System"
as_user cp /usr/lib/velmorantix/System/UCC.exe "$game/System/UCC.exe"
status=0
as_user velmorantix decompress --ucc "$game/System/UCC.exe" "$maps/Compress" >"$out/decompress.txt" 2>&1 || status=$?
cat "$out/decompress.txt"
[ "$status" -eq 0 ] || fail "decompress exited with $status"
for f in DM-Check.unr Check.utx Check.u; do
  cmp -s "$work$maps/Compress/Decompress/$f" "$work$maps/Compress/Backup/$f" ||
    fail "$f did not come back as it was compressed"
done

step "all checks passed"
