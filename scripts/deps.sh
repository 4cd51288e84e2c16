#!/usr/bin/env bash
# Installs what building and testing need, through apt-get, when missing.
set -euo pipefail

# clang and its runtime libraries build the fuzz targets (libFuzzer and the sanitizers).
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libssl-dev pkg-config clang libclang-rt-14-dev
          python3 python3-pytest python3-pytest-xdist python3-pycdlib libcdio-utils 7zip libarchive-tools udftools
          zlib1g-dev gdisk fdisk parted hfsutils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi
