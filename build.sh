#!/usr/bin/env bash
# Builds quorvel (installing missing build tools through apt-get) and makes a
# sample image of the source tree: build/quorvel and build/sample.iso.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build
build/quorvel -quiet -R -J -V QUORVEL_SRC -o build/sample.iso src
echo "built build/quorvel; sample image build/sample.iso ($(stat -c %s build/sample.iso) bytes)"
