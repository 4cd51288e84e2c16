#!/usr/bin/env bash
# Runs the whole test suite: unit and component tests, then the end-to-end
# tests that read real images back with independent readers, first on the
# normal build and then on an AddressSanitizer + UBSan build.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh

kmount_dir="$(cd .. && pwd)/shared/tools/kmount"
if [ -x "$kmount_dir/setup" ]; then
  "$kmount_dir/setup" </dev/null || echo "note: kernel reader setup failed; kernel checks will report it"
else
  echo "note: $kmount_dir not found: kernel reader checks will be skipped"
fi

run_suite() {
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir"
  (cd "$dir" && ctest --output-on-failure -j2)
  QUORVEL_BIN="$PWD/$dir/quorvel" /usr/bin/python3 -m pytest tests/e2e -q -p no:cacheprovider
}

echo "== normal build"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON
