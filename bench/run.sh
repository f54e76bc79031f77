#!/usr/bin/env bash
# Builds the benchmarks in build-bench and prints their table and verdict.
# Run from the project root:
#   bash bench/run.sh [--dir DIR] [--rounds N] [--only DIGITS] [--binary PATH]
# with the options in any order. The benchmarks run in a new scratch
# directory below DIR (by default the build tree, on the build volume),
# which is removed afterwards; DIR chooses the file system measured. A
# directory in memory (tmpfs) would measure memory, not the disk, and is
# refused. The other arguments go to the benchmark in their order; its
# exit status is this script's. The build uses CMAKE_BUILD_PARALLEL_LEVEL
# jobs where that is set, else one per CPU.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
parent="$build"
# Each option is followed by its value, as the benchmark reads them, so a
# value is never taken for an option ("--binary --dir" names a binary).
bench_arguments=()
while (($#)); do
  if [[ $1 == --dir ]]; then
    if [[ $# -lt 2 || ! -d $2 ]]; then
      echo "bench/run.sh: --dir needs an existing directory" >&2
      exit 2
    fi
    parent="$(cd "$2" && pwd)"
    shift 2
  elif (($# >= 2)); then
    bench_arguments+=("$1" "$2")
    shift 2
  else
    bench_arguments+=("$1")
    shift
  fi
done
cmake -S "$root" -B "$build" -DQUILLAVERDIN_BENCHMARKS=ON \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
  --target quillaverdin_bench >/dev/null
scratch="$(mktemp -d "$parent/bench-scratch.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
status=0
"$build/bench/quillaverdin_bench" "${bench_arguments[@]}" || status=$?
cd "$root"
exit "$status"
