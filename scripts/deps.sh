#!/usr/bin/env bash
# Installs what building and testing need, through apt-get, when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang and its runtime libraries build the fuzz targets (libFuzzer and the sanitizers).
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libssl-dev pkg-config clang libclang-rt-14-dev
          python3 python3-pytest python3-pytest-xdist libcdio-utils 7zip libarchive-tools udftools
          zlib1g-dev gdisk fdisk parted hfsutils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
updated=0
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $sudo_cmd apt-get update -q
  updated=1
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

# The tests read images with Debian's pycdlib, a pure Python package. The
# package depends on an image-authoring program that the tests never use, so
# it is not installed: its library is unpacked into .deps/pycdlib, which the
# end-to-end tests put on their module path. A pycdlib already installed on
# the machine is used as it is.
pycdlib_dir=.deps/pycdlib
if [ ! -f "$pycdlib_dir/pycdlib/__init__.py" ] &&
   ! /usr/bin/python3 -c "import pycdlib" 2>/dev/null; then
  echo "unpacking python3-pycdlib into $pycdlib_dir"
  [ "$updated" -eq 1 ] || $sudo_cmd apt-get update -q
  download="$(mktemp -d)"
  chmod 777 "$download"  # apt's download sandbox user writes here
  (cd "$download" && apt-get download -q python3-pycdlib </dev/null)
  dpkg-deb -x "$download"/python3-pycdlib_*.deb "$download/files"
  # Only the library is kept (not the package's command-line tools).
  rm -rf "$pycdlib_dir"
  mkdir -p "$pycdlib_dir"
  mv "$download/files/usr/lib/python3/dist-packages/pycdlib" "$pycdlib_dir/"
  rm -rf "$download"
fi
