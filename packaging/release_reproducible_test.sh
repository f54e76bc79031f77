#!/usr/bin/env bash
# Makes the release again from a fresh clone of the commit checked out
# here, at another path and so at another time, by tools/release.sh with
# another number of jobs, under a builder's environment that differs in
# everything the release must not depend on (umask, time zone, locale,
# compiler flags, SOURCE_DATE_EPOCH, tar's and gzip's options), and
# compares its SHA256SUMS with DIST's, which the release made here: the
# same files, byte for byte.
#
#   packaging/release_reproducible_test.sh DIST [JOBS]
set -uo pipefail
if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 DIST [JOBS]" >&2
  exit 2
fi
dist=$(realpath "$1")
jobs=${2:-2}
cd "$(dirname "$0")/.." || exit 1
commit=$(git rev-parse HEAD) || exit 1
# shellcheck source=SCRIPTDIR/../tools/version.sh
source tools/version.sh
# git archive writes the commit's id into the tarball's first header.
made_from=$(gzip -dc "$dist/quillaverdin-$(project_version .).tar.gz" | git get-tar-commit-id)
if [[ $made_from != "$commit" ]]; then
  echo "FAIL: $dist was made from ${made_from:-no commit}, not from $commit, checked out here" >&2
  exit 1
fi
scratch=$(mktemp -d /var/tmp/quillaverdin-release.XXXXXX) || exit 1
trap 'rm -rf "$scratch"' EXIT
clone=$scratch/another/path-of-another-length/quillaverdin

umask 077
git clone --quiet "$PWD" "$clone" &&
  git -C "$clone" checkout --quiet --detach "$commit" || exit 1
if ! (cd "$clone" &&
      env TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 CXXFLAGS=-O0 LDFLAGS=-s \
        SOURCE_DATE_EPOCH=1 TAR_OPTIONS=--numeric-owner GZIP=-1 \
        bash tools/release.sh "$jobs"); then
  echo "FAIL: the release failed in $clone" >&2
  exit 1
fi
if ! diff -u "$dist/SHA256SUMS" "$clone/dist/SHA256SUMS" >&2; then
  echo "FAIL: the release made in $clone differs from $dist (lines above)" >&2
  exit 1
fi
echo "release of $(git rev-parse --short HEAD) made again in $clone with $jobs jobs: $(wc -l <"$dist/SHA256SUMS") files, SHA256SUMS identical"
