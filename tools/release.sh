#!/usr/bin/env bash
# Makes every download of a release in dist/, from the commit checked out
# (VERSION is the project's version in CMakeLists.txt):
#   quillaverdin-VERSION.tar.gz                the sources as committed, in
#                                              one folder of that name
#   quillaverdin_VERSION_ARCH.deb              the Debian package for amd64,
#                                              arm64, armhf, i386, riscv64
#   quillaverdin-VERSION-linux-PROCESSOR.tar.gz  the fully static program
#                                              with LICENSE and its manual
#                                              page, for x86_64, i686, armhf,
#                                              aarch64, riscv64
#   quillaverdin-VERSION-windows-PROCESSOR.zip   the Windows programs, i686
#                                              and x86_64
#   SHA256SUMS                                 every file above, as
#                                              sha256sum -c reads it
# Everything is built from the source tarball unpacked, not from the
# checkout, in Release; each package is the package target's, made and
# judged by its package test (packaging/package_test.sh), and nothing is
# written to dist/ unless all of it succeeds. The work trees stay in
# build-release/.
#
# Nothing in dist/ depends on the clone's path, the time of the run, tags
# or the builder's environment: the build trees are mapped out of the
# programs (cmake/reproducible.cmake); every time stamp is the latest
# changelog entry's date, the source tarball's the commit's; the compiler,
# its flags, the umask and the locale are the release's own. Two clones
# give the same dist/ (packaging/release_reproducible_test.sh).
#
# Run as root or as a user who may use sudo, in a checkout with nothing
# uncommitted; it installs what it lacks (tools/prerequisites.sh release).
#
#   bash tools/release.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
started=$SECONDS

# A release is of a commit: tracked changes, and untracked files that are
# not ignored, would be in the checkout its maker sees but not in the
# release.
if ! git rev-parse --verify --quiet HEAD >/dev/null 2>&1; then
  echo "tools/release.sh: $PWD is not a git checkout with a commit" >&2
  exit 1
fi
if [[ -n $(git status --porcelain) ]]; then
  echo "tools/release.sh: the checkout has uncommitted changes or untracked files (see git status); a release is made from a commit" >&2
  exit 1
fi

# What the builder's environment would otherwise change: the compiler and
# its flags (read by CMake at its first configure), CMake's generator and
# defaults, gzip's and tar's own options, the modes CPack gives the
# packages' members (the umask), tar's name order (the locale), and the
# time stamps of the packages and zips (SOURCE_DATE_EPOCH).
unset CC CXX CFLAGS CXXFLAGS LDFLAGS CMAKE_GENERATOR CMAKE_BUILD_TYPE \
  CMAKE_TOOLCHAIN_FILE GZIP TAR_OPTIONS
umask 022
export LC_ALL=C

bash tools/prerequisites.sh release

# shellcheck source=SCRIPTDIR/version.sh
source tools/version.sh
version=$(project_version .)
if [[ -z $version ]]; then
  echo "tools/release.sh: no version in CMakeLists.txt's project()" >&2
  exit 1
fi
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -S Timestamp)
export SOURCE_DATE_EPOCH
name=quillaverdin-$version
work=$PWD/build-release
rm -rf "$work" dist
mkdir -p "$work/dist"
out=$work/dist

section() { printf '\n=== %s (%ds)\n' "$1" $((SECONDS - started)); }

# --- the sources ---------------------------------------------------------
# git archive writes the tree in its own order, owner 0, the commit's time
# and git's modes less tar.umask; gzip -n leaves out a name and time of its
# own. The user's git configuration could change the modes or line ends.
section "source tarball $name.tar.gz"
git -c tar.umask=0022 -c core.autocrlf=false -c core.attributesFile=/dev/null \
  archive --format=tar --prefix="$name/" HEAD | gzip -9n >"$out/$name.tar.gz"
tar -xzf "$out/$name.tar.gz" -C "$work"
source=$work/$name

# configure TREE CMAKE_OPTIONS...: a Release tree of the unpacked sources.
configure() {
  local tree=$work/$1
  shift
  cmake -S "$source" -B "$tree" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}
toolchain() { printf '%s\n' "-DCMAKE_TOOLCHAIN_FILE=$source/cmake/toolchains/$1.cmake"; }

# Debian's cross targets: the GNU triple, the processor's name in the
# static program's archive, and how this machine runs the target's
# programs (the i386 ones natively, through that target's own loader).
cross_targets=(
  "aarch64-linux-gnu aarch64 qemu-aarch64 -L /usr/aarch64-linux-gnu"
  "arm-linux-gnueabihf armhf qemu-arm -L /usr/arm-linux-gnueabihf"
  "i686-linux-gnu i686 /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib"
  "riscv64-linux-gnu riscv64 qemu-riscv64 -L /usr/riscv64-linux-gnu"
)

# --- Debian packages ------------------------------------------------------
# package TREE EMULATOR CMAKE_OPTIONS...: the tree built, then the package
# test builds the package from the tree's own CPack configuration, as the
# package target does, and judges it; the package it judged ships. (A
# cross tree's configuration reads the program's libraries as CPack
# starts, so the program is built first, as the package target does too.)
package() {
  local tree=$1 emulator=$2
  shift 2
  section "Debian package, $tree"
  configure "$tree" "$@"
  cmake --build "$work/$tree" -j "$jobs"
  bash "$source/packaging/package_test.sh" cmake cpack \
    "$work/$tree/CPackConfig.cmake" "$work/$tree/package" "$version" \
    "$source/LICENSE" "$emulator"
  mv "$work/$tree"/package/quillaverdin_*.deb "$out/"
}
package deb-amd64 ""
for target in "${cross_targets[@]}"; do
  read -r triple _ emulator <<<"$target"
  package "deb-$triple" "$emulator" "$(toolchain "$triple")"
done

# --- static programs ------------------------------------------------------
# static PROCESSOR CMAKE_OPTIONS...: the program linked statically and
# stripped by the target's own strip, in one folder with LICENSE and the
# manual page; the archive in name order, owned by 0, with one mode per
# kind and the changelog's time.
static() {
  local processor=$1 tree=$work/static-$1 folder=$name-linux-$1
  shift
  section "static program, $processor"
  configure "static-$processor" -DQUILLAVERDIN_STATIC=ON "$@"
  cmake --build "$tree" -j "$jobs" --target quillaverdin
  local stage=$tree/archive strip
  strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$tree/CMakeCache.txt")
  mkdir -p "$stage/$folder"
  "$strip" -o "$stage/$folder/quillaverdin" "$tree/quillaverdin"
  cp "$source/LICENSE" "$source/packaging/quillaverdin.1" "$stage/$folder/"
  chmod 0755 "$stage/$folder" "$stage/$folder/quillaverdin"
  chmod 0644 "$stage/$folder/LICENSE" "$stage/$folder/quillaverdin.1"
  tar -C "$stage" --sort=name --format=gnu --owner=0 --group=0 \
    --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" -c "$folder" |
    gzip -9n >"$out/$folder.tar.gz"
}
static x86_64
for target in "${cross_targets[@]}"; do
  read -r triple processor _ <<<"$target"
  static "$processor" "$(toolchain "$triple")"
done

# --- Windows zips -----------------------------------------------------------
for triple in i686-w64-mingw32 x86_64-w64-mingw32; do
  section "Windows zip, $triple"
  configure "windows-$triple" "$(toolchain "$triple")"
  cmake --build "$work/windows-$triple" -j "$jobs" --target package
  mv "$work/windows-$triple"/quillaverdin-*.zip "$out/"
done

# --- checksums, and dist/ ---------------------------------------------------
(cd "$out" && sha256sum -- * >SHA256SUMS)
mv "$out" dist
section "dist/ made from $(git rev-parse --short HEAD), version $version"
(cd dist && stat -c '%10s  %n' -- *)
