#!/usr/bin/env bash
# Installs the Debian packages the build, the program and its tests need (or the ones named as arguments), when any is missing.
# SPDX-License-Identifier: MIT
set -euo pipefail
packages=("$@")
[ "$#" -gt 0 ] || packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libwxgtk3.2-dev libzip-dev libdivsufsort-dev libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev
  xvfb xauth xdotool attr libattr1-dev fonts-dejavu-core appstream desktop-file-utils file bzip2
  help2man bash-completion
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
