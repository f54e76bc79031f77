#!/bin/bash
# Builds the program and its package twice from copies of the sources at
# two different paths, one after the other (so at different times), and
# compares the two programs and the two packages byte for byte: in the
# default build type and in Release with SOURCE_DATE_EPOCH unset, and in
# Release with a builder's SOURCE_DATE_EPOCH. (Both builds share the
# builder's umask: CPack gives the package's archive members the modes
# its umask leaves.)
#
#   packaging/reproducible_test.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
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
  local debs=("$first"/*.deb) same=1
  cmp "$first/quillaverdin" "$second/quillaverdin" >&2 || same=0
  cmp "${debs[0]}" "$second/$(basename "${debs[0]}")" >&2 || same=0
  if ((same)); then
    echo "$what: programs and packages identical (package sha256 $(sha256sum <"${debs[0]}" | cut -c1-16))"
  else
    echo "FAIL: $what: the two builds differ" >&2
    failures=$((failures + 1))
  fi
}

compare "default build type, SOURCE_DATE_EPOCH unset" ""
compare "Release, SOURCE_DATE_EPOCH unset" "" -DCMAKE_BUILD_TYPE=Release
compare "Release, SOURCE_DATE_EPOCH=1700000000" 1700000000 -DCMAKE_BUILD_TYPE=Release
exit $((failures != 0))
