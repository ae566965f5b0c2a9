#!/usr/bin/env bash
# Cross-builds the Windows program, its libraries and tests from Debian's own sources, then packs the zip and the installer.
# SPDX-License-Identifier: MIT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_WIN_BUILD_DIR:-$root/build-win}
cache=${VX_WIN_CACHE:-$HOME/.cache/velmorantix-win}
jobs=${VX_JOBS:-$(nproc)}
host=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake
srcdir=$cache/src

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# --- Debian packages: the cross compiler, MinGW zlib, Wine, NSIS and the source fetcher.
packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev wine wine64 nsis dpkg-dev cmake make pkg-config xz-utils zip unzip
  xvfb xauth imagemagick
)
"$root/scripts/deps.sh" "${packages[@]}"

# --- Source packages come through a deb-src entry in a file of our own, with
# the same archives and suites as the machine's binary entries.
src_list=/etc/apt/sources.list.d/velmorantix-src.sources
if [ ! -f "$src_list" ]; then
  echo "Adding $src_list"
  entries=$(awk '
    /^Types:/ { next }
    /^[[:space:]]*$/ { if (block != "") print "Types: deb-src\n" block; block = ""; next }
    /^#/ { next }
    { block = block $0 "\n" }
    END { if (block != "") print "Types: deb-src\n" block }' /etc/apt/sources.list.d/debian.sources)
  printf '%s\n' "$entries" | "${sudo_cmd[@]}" tee "$src_list" >/dev/null
  "${sudo_cmd[@]}" apt-get update -qq
fi

mkdir -p "$srcdir"
# One build at a time works on the cache: another that fetches or builds a
# library there meanwhile would remove the half-made folder this one builds in.
# The lock goes once the libraries are ready, so builds of the program itself run side by side.
exec 9>"$cache/.lock"
if ! flock -n 9; then
  echo "Waiting for another build of the Windows libraries in $cache" >&2
  flock 9
fi
stamp_hash() { printf '%s\n' "$@" | sha256sum | cut -c1-12; }
compiler_id=$("$host-g++-posix" --version | head -1)

# Fetches (once) the source package's current version and prints its folder.
fetch_source() {
  local pkg=$1 version
  version=$(apt-cache showsrc "$pkg" | awk '/^Version:/ { print $2; exit }')
  [ -n "$version" ] || { echo "No source package $pkg" >&2; exit 1; }
  if [ ! -f "$srcdir/.$pkg-$version.fetched" ]; then
    echo "Fetching source package $pkg $version" >&2
    (cd "$srcdir" && apt-get source -qq "$pkg=$version" >/dev/null 2>&1) \
      || (cd "$srcdir" && apt-get source "$pkg=$version" >&2)
    touch "$srcdir/.$pkg-$version.fetched"
  fi
  # The unpacked folder is named after the upstream version, without Debian's revision.
  find "$srcdir" -maxdepth 1 -type d -name "$pkg-${version%-*}*" | head -1
}

# Prints the install prefix for a library built with the given flags; building it when the
# cache lacks it. The flags and the compiler name the folder, so changing either rebuilds.
prefix_for() {
  local name=$1 version=$2; shift 2
  echo "$cache/$name-$version-$(stamp_hash "$compiler_id" "$@")"
}

cmake_lib() {
  local pkg=$1 name=$2; shift 2
  local src version prefix
  src=$(fetch_source "$pkg")
  version=${src##*/$pkg-}
  prefix=$(prefix_for "$name" "$version" "$@")
  if [ ! -f "$prefix/.complete" ]; then
    echo "Building $name $version for Windows" >&2
    local start=$SECONDS
    rm -rf "$prefix" "$prefix.build"
    cmake -S "$src" -B "$prefix.build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
      "$@" >"$prefix.log" 2>&1 || { tail -30 "$prefix.log" >&2; exit 1; }
    cmake --build "$prefix.build" -j "$jobs" >>"$prefix.log" 2>&1 || { tail -30 "$prefix.log" >&2; exit 1; }
    cmake --install "$prefix.build" >>"$prefix.log" 2>&1 || { tail -30 "$prefix.log" >&2; exit 1; }
    rm -rf "$prefix.build"
    touch "$prefix/.complete"
    echo "  $name took $((SECONDS - start)) s" >&2
  fi
  echo "$prefix"
}

total_start=$SECONDS
mingw_zlib=/usr/$host/lib/libz.a

zip_prefix=$(cmake_lib libzip libzip \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
  -DZLIB_LIBRARY="$mingw_zlib" -DZLIB_INCLUDE_DIR=/usr/$host/include)
sais_prefix=$(cmake_lib libdivsufsort libdivsufsort -DBUILD_EXAMPLES=OFF -DBUILD_DIVSUFSORT64=OFF \
  -DUSE_OPENMP=OFF -DCMAKE_POLICY_DEFAULT_CMP0042=NEW)
gtest_prefix=$(cmake_lib googletest googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON)

# --- wxWidgets for MSW: only base and core (with what they need), no image
# libraries of its own (Debian's tarball ships none), Debian's MinGW zlib.
wx_src=$(fetch_source wxwidgets3.2)
wx_version=${wx_src##*/wxwidgets3.2-}
wx_flags=(
  --host="$host" --build="$(gcc -dumpmachine)" --with-msw --disable-shared --enable-unicode
  --without-libpng --without-libjpeg --without-libtiff --without-expat --without-liblzma
  --with-zlib=sys --with-regex=builtin --without-opengl --disable-xrc
  --disable-html --disable-webview --disable-mediactrl --disable-stc --disable-richtext
  --disable-aui --disable-ribbon --disable-propgrid --disable-debugreport
  --disable-sockets --disable-protocol --disable-url --disable-fs_inet --disable-ipc
  --disable-svg --disable-tests --disable-precomp-headers
  CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-gcc-ar-posix" RANLIB="$host-gcc-ranlib-posix"
  CXXFLAGS=-O2 CFLAGS=-O2
)
wx_prefix=$(prefix_for wxwidgets "$wx_version" "${wx_flags[@]}")
if [ ! -f "$wx_prefix/.complete" ]; then
  echo "Building wxWidgets $wx_version for Windows (the long one)" >&2
  start=$SECONDS
  rm -rf "$wx_prefix" "$wx_prefix.build"
  mkdir -p "$wx_prefix.build"
  (cd "$wx_prefix.build" && "$wx_src/configure" --prefix="$wx_prefix" "${wx_flags[@]}") \
    >"$wx_prefix.log" 2>&1 || { tail -30 "$wx_prefix.log" >&2; exit 1; }
  make -C "$wx_prefix.build" -j "$jobs" >>"$wx_prefix.log" 2>&1 || { tail -30 "$wx_prefix.log" >&2; exit 1; }
  make -C "$wx_prefix.build" install >>"$wx_prefix.log" 2>&1 || { tail -30 "$wx_prefix.log" >&2; exit 1; }
  rm -rf "$wx_prefix.build"
  touch "$wx_prefix/.complete"
  echo "  wxWidgets took $((SECONDS - start)) s" >&2
fi
echo "Libraries ready after $((SECONDS - total_start)) s"
exec 9>&-
[ "${1:-}" = "--libraries" ] && exit 0

# --- The program. Test discovery runs the test programs under Wine; without a
# prefix from the caller they get one of their own in the build folder.
export WINEPREFIX=${WINEPREFIX:-$build/wine} WINEDEBUG=${WINEDEBUG:--all}
# Nothing of the host's own libraries may reach pkg-config.
export PKG_CONFIG_LIBDIR="$zip_prefix/lib/pkgconfig:$sais_prefix/lib/pkgconfig"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DVX_WIN_PREFIXES="$zip_prefix;$sais_prefix;$gtest_prefix;$wx_prefix" \
  -DCMAKE_BUILD_TYPE="${VX_BUILD_TYPE:-Release}" \
  -DwxWidgets_CONFIG_EXECUTABLE="$wx_prefix/bin/wx-config" -DwxWidgets_CONFIG_OPTIONS=--static \
  -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" >/dev/null
cmake --build "$build" -j "$jobs"
echo "Built in $build after $((SECONDS - total_start)) s"

# --- Packages for people: a zip and a per-user installer, both in dist/.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
dist=$root/dist
stage=$build/stage
rm -rf "$stage"
mkdir -p "$stage/System" "$dist"
cp "$build/app/Velmorantix.exe" "$build/app/Velmorantix.com" "$stage/"
cp "$build/System/UCC.exe" "$stage/System/"
# People get the programs without their debug sections and symbols (a third of
# the window program's size); build-win keeps them for a debugger.
"$host-strip" "$stage/Velmorantix.exe" "$stage/Velmorantix.com" "$stage/System/UCC.exe"
cp "$root/README.md" "$stage/"
sed 's/$/\r/' "$root/LICENSE" > "$stage/LICENSE"
# The programs are linked with these libraries, whose licences ask that their
# notices travel with the programs; the texts come from the same sources.
{
  echo "Velmorantix.exe, Velmorantix.com and System\UCC.exe contain code of the libraries below."
  echo "Their licences follow, as their own source packages give them."
  notice() { printf '\n==== %s\n\n' "$1"; tr -d '\r' < "$2"; }
  notice "wxWidgets $wx_version" "$wx_src/docs/licence.txt"
  notice "libzip" "$(fetch_source libzip)/LICENSE"
  notice "libdivsufsort" "$(fetch_source libdivsufsort)/COPYING"
  notice "nlohmann-json" /usr/share/doc/nlohmann-json3-dev/copyright
  notice "zlib" /usr/share/doc/libz-mingw-w64-dev/copyright
  notice "MinGW-w64 runtime" /usr/share/doc/mingw-w64-x86-64-dev/copyright
} | sed 's/$/\r/' > "$stage/THIRD-PARTY-NOTICES.txt"
zip_file=$dist/Velmorantix-$version-win64.zip
rm -f "$zip_file"
(cd "$stage" && zip -q -r -X "$zip_file" .)
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$dist/Velmorantix-$version-win64-setup.exe" \
  "$root/resources/win32/installer.nsi"
echo "Packed $zip_file and $dist/Velmorantix-$version-win64-setup.exe"
