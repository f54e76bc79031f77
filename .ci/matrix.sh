#!/usr/bin/env bash
# The systems and processors beyond this one: fresh Debian 11, 13 and
# testing systems running the README's two commands; cross builds for
# arm64, armhf and riscv64 whose tests run under qemu-user, and for i386,
# whose tests run natively through its own dynamic loader (the system-call
# injection and address-space tests included); each with the tests that
# start the real binary, one whole run and the package; the fully static
# program with its tests; the Windows program under Wine; and the release
# that .ci/run made in dist/, its files tried and made again. Ends with one
# line per system.
#
#   .ci/matrix.sh [STEP...]    steps: release static bullseye trixie testing
#                              aarch64 armhf i686 riscv64 windows
#                              (all, by default in two lanes side by side;
#                              named steps one after another)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
logs=$root/build-matrix
dist=$root/dist
rm -rf "$logs"
mkdir -p "$logs"
steps=("$@")
# The fresh systems spend much of their time fetching and installing
# packages, the builds on this machine compiling: the two lanes run side by
# side, each its steps in order, which keeps CI within its time on two
# cores. The tests hold under that load as under any other.
fresh_lane=(bullseye trixie testing)
build_lane=(release static aarch64 armhf i686 riscv64 windows)

readme_build='bash tools/prerequisites.sh build && cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j"$(nproc)" --target quillaverdin && script -qfec ./build/quillaverdin report.txt'
readme_test='bash tools/prerequisites.sh test && bash tools/check.sh'


# "112/112, 48/48, 14 skipped": what ctest counted in a log, per selection,
# and how many tests skipped ("none run by ctest" for a step of scripts).
source .ci/ctest_counts.sh
# project_version, for the release's file names.
source tools/version.sh
counts() {
  local passed
  passed=$(ctest_passed "$1")
  printf '%s' "${passed:-none run by ctest}"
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

# The release's files as a user gets them (packaging/release_test.sh), the
# README's run command in its source tarball, and the release made again
# from a clone elsewhere, which must give the same files.
release() {
  local name sources=$logs/release-sources
  name=quillaverdin-$(project_version .)
  bash packaging/release_test.sh "$dist" &&
    mkdir "$sources" && tar -xzf "$dist/$name.tar.gz" -C "$sources" &&
    (cd "$sources/$name" && bash -euo pipefail -c "$readme_build" &&
       grep -q '^Finished' report.txt) &&
    bash packaging/release_reproducible_test.sh "$dist" "$(nproc)"
}

# The static program's tests, then (where .ci/run made the release) that
# it is the release's x86-64 program, stripped: what they tried ships.
static() {
  local dir=$root/build-static name
  name=quillaverdin-$(project_version .)-linux-x86_64
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQUILLAVERDIN_STATIC=ON \
    -DQUILLAVERDIN_TESTS=ON &&
    cmake --build "$dir" -j "$(nproc)" &&
    (cd "$dir" && ctest --output-on-failure --no-tests=error -L unit -j "$(nproc)") &&
    (cd "$dir" && ctest --output-on-failure --no-tests=error -L 'binary|e2e') || return
  if [[ ! -e $dist/SHA256SUMS ]]; then
    echo "no release in dist/: the program is not compared with the release's"
    return
  fi
  strip -o "$dir/quillaverdin.stripped" "$dir/quillaverdin" &&
    tar -xzOf "$dist/$name.tar.gz" "$name/quillaverdin" | cmp - "$dir/quillaverdin.stripped" &&
    echo "the program, stripped, is the release's $name.tar.gz one"
}

# The release's zips, where .ci/run made it, are the ones tried under Wine.
windows() {
  if [[ -e $dist/SHA256SUMS ]]; then
    bash .ci/windows.sh "$dist"
  else
    bash .ci/windows.sh
  fi
}

# A fresh system running the README's two commands as they are, with the
# parts of the check named in $2 left out (see tools/check.sh).
fresh() {
  QUILLAVERDIN_CHECK_LEAVE_OUT=$2 .ci/debian-system.sh "$1" "$readme_build && $readme_test"
}

run_step() {
  case $1 in
    release) step release "the release in dist/: its files tried, the README's run command in its tarball, made again elsewhere" release ;;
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
