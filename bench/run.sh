#!/usr/bin/env bash
# Builds the benchmarks in build-bench and prints their table. Run from the
# project root; extra arguments go to the benchmark (--rounds N, --only 123).
# The scratch directory lies in the build tree, on the build volume: a
# directory in memory (tmpfs) would measure memory, not the disk.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
cmake -S "$root" -B "$build" -DQUILLAVERDIN_BENCHMARKS=ON \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target quillaverdin_bench >/dev/null
scratch="$build/bench-scratch"
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
status=0
"$build/bench/quillaverdin_bench" "$@" || status=$?
cd "$root"
rm -rf "$scratch"
exit "$status"
