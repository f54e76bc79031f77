#!/bin/bash
# Builds the program and its package twice from copies of the sources at
# two different paths, one after the other (so at different times), the
# second in a time zone 14 hours from UTC (a zip's times are local), and
# compares the two programs and the two packages byte for byte: in the
# default build type and in Release with SOURCE_DATE_EPOCH unset, and in
# Release with a builder's SOURCE_DATE_EPOCH. With --windows, the Windows
# programs and their zips instead (MinGW-w64, as .ci/windows.sh has it):
# the 32-bit one in the default build type, and both in Release. (Both
# builds share the builder's umask: CPack gives the package's archive
# members the modes its umask leaves.)
#
#   packaging/reproducible_test.sh [--windows] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
windows=0
if [[ ${1:-} == --windows ]]; then
  windows=1
  shift
fi
jobs=${1:-$(nproc)}
scratch=$(mktemp -d /var/tmp/quillaverdin-reproducible.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The sources without build trees or version control.
for copy in a "path-of-another-length/b"; do
  mkdir -p "$scratch/$copy"
  tar -c --exclude=./.git --exclude='./build' --exclude='./build-*' . |
    tar -x -C "$scratch/$copy"
done

failures=0
# build COPY EPOCH OPTIONS...: the program and the package of one copy, in
# a build tree inside it; an empty EPOCH leaves SOURCE_DATE_EPOCH unset.
build() {
  local copy=$scratch/$1 epoch=$2
  shift 2
  rm -rf "$copy/build"
  (if [[ -n $epoch ]]; then export SOURCE_DATE_EPOCH=$epoch; else unset SOURCE_DATE_EPOCH; fi
   [[ $copy == "$scratch/a" ]] || export TZ=Pacific/Kiritimati
   cmake -S "$copy" -B "$copy/build" "$@" >/dev/null &&
     cmake --build "$copy/build" -j "$jobs" --target package >/dev/null)
}

# compare WHAT EPOCH OPTIONS...
compare() {
  local what=$1 epoch=$2
  shift 2
  local first=$scratch/a/build second=$scratch/path-of-another-length/b/build
  if ! build a "$epoch" "$@" || ! build path-of-another-length/b "$epoch" "$@"; then
    echo "FAIL: $what: a build failed" >&2
    failures=$((failures + 1))
    return
  fi
  local packages=("$first"/*.deb "$first"/*.zip) program=quillaverdin same=1
  ((windows)) && program=quillaverdin.exe
  cmp "$first/$program" "$second/$program" >&2 || same=0
  cmp "${packages[0]}" "$second/$(basename "${packages[0]}")" >&2 || same=0
  if ((same)); then
    echo "$what: programs and packages identical (package sha256 $(sha256sum <"${packages[0]}" | cut -c1-16))"
  else
    echo "FAIL: $what: the two builds differ" >&2
    failures=$((failures + 1))
  fi
}

shopt -s nullglob
if ((windows)); then
  toolchain=-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchains
  compare "Windows i686, default build type" "" "$toolchain/i686-w64-mingw32.cmake"
  compare "Windows i686, Release" "" "$toolchain/i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release
  compare "Windows x86-64, Release" "" "$toolchain/x86_64-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release
else
  compare "default build type, SOURCE_DATE_EPOCH unset" ""
  compare "Release, SOURCE_DATE_EPOCH unset" "" -DCMAKE_BUILD_TYPE=Release
  compare "Release, SOURCE_DATE_EPOCH=1700000000" 1700000000 -DCMAKE_BUILD_TYPE=Release
fi
exit $((failures != 0))
