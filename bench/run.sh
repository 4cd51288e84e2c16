#!/bin/sh
# Benchmarks of quorvel; see bench/README.md. Settings come from the
# environment (QUORVEL_BIN, BENCH_WORK, BENCH_DATA_GIB, BENCH_REPEAT,
# BENCH_MAX_FILES, BENCH_COLLISIONS, BENCH_ONLY).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
: "${QUORVEL_BIN:=$here/../build/quorvel}"
export QUORVEL_BIN
exec /usr/bin/python3 "$here/bench.py" "$@"
