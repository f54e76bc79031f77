#!/usr/bin/env bash
# The systems and processors beyond this one: fresh Debian 11, 13 and
# testing systems running the README's two commands; cross builds for
# arm64, armhf and riscv64 whose tests run under qemu-user, and for i386,
# whose tests run natively through its own dynamic loader (the system-call
# injection and address-space tests included); each with the tests that
# start the real binary, one whole run and the package; the fully static
# program with its tests; and the Windows program under Wine. Ends with one
# line per system.
#
#   .ci/matrix.sh [STEP...]    steps: static bullseye trixie testing
#                              aarch64 armhf i686 riscv64 windows
#                              (all, by default in two lanes side by side;
#                              named steps one after another)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
logs=$root/build-matrix
rm -rf "$logs"
mkdir -p "$logs"
steps=("$@")
# The fresh systems spend much of their time fetching and installing
# packages, the builds on this machine compiling: the two lanes run side by
# side, each its steps in order, which keeps CI within its time on two
# cores. The tests hold under that load as under any other.
fresh_lane=(bullseye trixie testing)
build_lane=(static aarch64 armhf i686 riscv64 windows)

readme_build='bash tools/prerequisites.sh build && cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j"$(nproc)" --target quillaverdin && script -qfec ./build/quillaverdin report.txt'
readme_test='bash tools/prerequisites.sh test && bash tools/check.sh'


# "112/112, 48/48, 14 skipped": what ctest counted in a log, per selection,
# and how many tests skipped.
source .ci/ctest_counts.sh
counts() {
  ctest_passed "$1"
  ctest_skipped "$1"
}

# Runs one step, its output in a log, and leaves its summary line in
# $logs/<name>.summary (and a .failed mark) for the end.
step() {
  local name=$1 label=$2
  shift 2
  local log=$logs/$name.log started=$SECONDS
  echo "=== $label: started"
  if "$@" >"$log" 2>&1; then
    echo "$label: passed in $((SECONDS - started)) s (tests passed: $(counts "$log"))" >"$logs/$name.summary"
  else
    echo "$label: FAILED after $((SECONDS - started)) s (see $log; tests passed: $(counts "$log"))" >"$logs/$name.summary"
    touch "$logs/$name.failed"
  fi
  echo "=== $label: done"
}

# The loop-device volumes try the host kernel's file systems, which are the
# same whatever processor the program was built for; they run natively.
host_file_systems='GoodVolume|FullVolume|ShortRead'

# A cross build with its tests behind the runner: unit tests, the real
# binary's (faults and one whole run included) and the package.
cross() {
  local triple=$1 runner=$2 dir=$root/build-$1
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$triple.cmake \
    -DQUILLAVERDIN_TESTS=ON "-DCMAKE_CROSSCOMPILING_EMULATOR=$runner" &&
    cmake --build "$dir" -j "$(nproc)" &&
    (cd "$dir" && ctest --output-on-failure --no-tests=error -L unit -j "$(nproc)") &&
    (cd "$dir" && ctest --output-on-failure --no-tests=error -L 'binary|e2e|faults|package' \
       -E "$host_file_systems")
}

static() {
  local dir=$root/build-static
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQUILLAVERDIN_STATIC=ON \
    -DQUILLAVERDIN_TESTS=ON &&
    cmake --build "$dir" -j "$(nproc)" &&
    (cd "$dir" && ctest --output-on-failure --no-tests=error -L unit -j "$(nproc)") &&
    (cd "$dir" && ctest --output-on-failure --no-tests=error -L 'binary|e2e')
}

windows() {
  bash .ci/windows.sh
}

# A fresh system running the README's two commands as they are, with the
# parts of the check named in $2 left out (see tools/check.sh).
fresh() {
  QUILLAVERDIN_CHECK_LEAVE_OUT=$2 .ci/debian-system.sh "$1" "$readme_build && $readme_test"
}

run_step() {
  case $1 in
    static) step static "amd64 static program: unit tests, command line and one whole run" static ;;
    # This system's check runs everything. Testing, where new compilers and
    # tools arrive, does too; Debian 11 and 13, the oldest and newest
    # stable kernels' tools (strace, mkfs), run all but the sanitizer
    # builds, which this system and testing run.
    bullseye) step bullseye "Debian 11 bullseye, amd64, fresh system: README build and test commands (no sanitizers)" \
                fresh bullseye sanitizers ;;
    trixie) step trixie "Debian 13 trixie, amd64, fresh system: README build and test commands (no sanitizers)" \
              fresh trixie sanitizers ;;
    testing) step testing "Debian testing, amd64, fresh system: README build and test commands" \
               fresh testing "" ;;
    aarch64) step aarch64 "arm64 cross build, tests under qemu-aarch64" \
               cross aarch64-linux-gnu "qemu-aarch64;-L;/usr/aarch64-linux-gnu" ;;
    armhf) step armhf "armhf cross build, tests under qemu-arm" \
             cross arm-linux-gnueabihf "qemu-arm;-L;/usr/arm-linux-gnueabihf" ;;
    i686) step i686 "i386 cross build, tests natively through its loader" \
            cross i686-linux-gnu "/usr/i686-linux-gnu/lib/ld-linux.so.2;--library-path;/usr/i686-linux-gnu/lib" ;;
    riscv64) step riscv64 "riscv64 cross build, tests under qemu-riscv64" \
               cross riscv64-linux-gnu "qemu-riscv64;-L;/usr/riscv64-linux-gnu" ;;
    windows) step windows "Windows programs (i686, x86-64), tests under Wine" windows ;;
  esac
}

lane() {
  local s
  for s in "$@"; do run_step "$s"; done
}

known=" ${fresh_lane[*]} ${build_lane[*]} "
for s in "${steps[@]}"; do
  if [[ $known != *" $s "* ]]; then
    echo "unknown step $s" >&2
    exit 2
  fi
done

if ((${#steps[@]})); then
  lane "${steps[@]}"
else
  steps=("${build_lane[0]}" "${fresh_lane[@]}" "${build_lane[@]:1}")
  lane "${fresh_lane[@]}" &
  fresh_pid=$!
  # A matrix stopped half way stops both lanes.
  trap 'kill "$fresh_pid" 2>/dev/null' INT TERM
  lane "${build_lane[@]}"
  wait "$fresh_pid"
  trap - INT TERM
fi

failed=0
for s in "${steps[@]}"; do
  if [[ -e $logs/$s.failed ]]; then
    failed=1
    echo
    echo "=== $s failed; the end of $logs/$s.log:"
    tail -n 60 "$logs/$s.log"
  fi
done
echo
echo "=== summary"
for s in "${steps[@]}"; do cat "$logs/$s.summary"; done
exit "$failed"
