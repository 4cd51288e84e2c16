#!/usr/bin/env bash
# Runs the whole test suite: unit and component tests, then the end-to-end
# tests that read real images back with independent readers, first on the
# normal build and then on an AddressSanitizer + UBSan build (clang, which
# also builds the fuzz targets); last, each fuzz target of a parser of
# outside input runs for a bounded time.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh

kmount_dir="$(cd .. && pwd)/shared/tools/kmount"
if [ -x "$kmount_dir/setup" ]; then
  "$kmount_dir/setup" </dev/null || echo "note: kernel reader setup failed; kernel checks will report it"
else
  echo "note: $kmount_dir not found: kernel reader checks will be skipped"
fi
dvdfixture_dir="$(cd .. && pwd)/shared/tools/dvdfixture"
if [ -x "$dvdfixture_dir/setup" ]; then
  "$dvdfixture_dir/setup" </dev/null || echo "note: DVD-Video fixture setup failed; DVD-Video checks will report it"
else
  echo "note: $dvdfixture_dir not found: DVD-Video checks will fail"
fi

# qboot boots images in qemu under SeaBIOS and OVMF; its setup installs
# packages too, so it runs after kmount's (one apt at a time).
qboot_dir="$(cd .. && pwd)/shared/tools/qboot"
if [ -x "$qboot_dir/setup" ]; then
  "$qboot_dir/setup" </dev/null || echo "note: qboot setup failed; boot checks will report it"
else
  echo "note: $qboot_dir not found: boot checks will be skipped"
fi

# Builds go through ccache where it is installed (a clean machine simply
# compiles everything).
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

# One worker per core, at least two.
jobs="$(nproc)"
if [ "$jobs" -lt 2 ]; then jobs=2; fi

run_suite() {
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
  ninja -C "$dir"
  (cd "$dir" && ctest --output-on-failure -j"$jobs")
  # Each worker takes whole test files (their images are built once per
  # file); -rs names every skipped check with its reason.
  QUORVEL_BIN="$PWD/$dir/quorvel" /usr/bin/python3 -m pytest tests/e2e -q -p no:cacheprovider \
    -n "$jobs" --dist loadfile -rs
}

# The drive tests run a statically linked program inside the kernel (krun);
# the normal build makes it as quorvel-static, and both suites use it.
export QUORVEL_STATIC_BIN="$PWD/build/quorvel-static"

echo "== normal build (set-up took ${SECONDS} s)"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Each directory under tests/fuzz holds the seeds of the target of its name.
# The seeds are copied, so the fuzzer's new inputs never land in the tree; a
# crash, a sanitizer report, a timeout or too much memory fails the run and
# leaves the input in build-fuzz/artifacts. The targets run one per core.
fuzz_one() {
  local target="$1" work="$2" artifacts="$3"
  cp -r "tests/fuzz/$target" "$work/$target"
  TMPDIR="$work" "build-fuzz/$target" -max_total_time="${QUORVEL_FUZZ_SECONDS:-12}" -rss_limit_mb=2048 -timeout=10 \
    -close_fd_mask=3 -artifact_prefix="$artifacts/$target-" "$work/$target" >"$work/$target.log" 2>&1
}

run_fuzz() {
  local work artifacts="$PWD/build-fuzz/artifacts" seeds target failed=()
  work="$(mktemp -d)"
  mkdir -p "$artifacts"
  for seeds in tests/fuzz/*/; do
    target="$(basename "$seeds")"
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    (
      status=0
      fuzz_one "$target" "$work" "$artifacts" || status=$?
      echo "$status" >"$work/$target.status"
    ) &
  done
  wait
  for seeds in tests/fuzz/*/; do
    target="$(basename "$seeds")"
    if [ "$(cat "$work/$target.status" 2>/dev/null)" = 0 ]; then
      echo "$target: $(grep -E '^Done [0-9]+ runs' "$work/$target.log")"
    else
      tail -n 80 "$work/$target.log"
      echo "FAILED: fuzz target $target; the input is in $artifacts"
      failed+=("$target")
    fi
  done
  rm -rf "$work"
  [ "${#failed[@]}" -eq 0 ]
}

# The sanitizer build is also the fuzz build: one clang build under
# AddressSanitizer + UBSan, with the fuzzer's coverage instrumentation,
# runs the whole suite and then the fuzz targets. Without clang, gcc's
# sanitizers run the suite and no fuzz target runs.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if command -v clang++ >/dev/null 2>&1; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build with the fuzz targets (at ${SECONDS} s)"
  run_suite build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DQUORVEL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
  echo "== fuzz targets (at ${SECONDS} s)"
  run_fuzz
else
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build (at ${SECONDS} s)"
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON
  echo "note: clang++ not found: the fuzz targets are NOT built or run"
fi
echo "== all passed in ${SECONDS} s"
