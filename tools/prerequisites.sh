#!/usr/bin/env bash
# Installs, from Debian's archive, whatever this system lacks for
#   build  building and running the program: a C++ compiler, CMake, make;
#   test   also every test: GoogleTest, clang-tidy, the sanitizer runtimes,
#          the package tools, the tools the fault tests use (strace, mkfs
#          for loop-device volumes), and git for the release script's;
#   cross  also the cross builds and fresh systems CI tries: Debian's cross
#          compilers for arm64, armhf, i386 and riscv64, qemu-user,
#          GoogleTest's source, and mmdebstrap with arch-test (for a
#          system of another architecture, i386 on amd64);
#   windows  also the Windows programs and their tests under Wine: the
#          MinGW-w64 cross compilers, GoogleTest's source, Wine with its
#          32-bit part (adding the i386 architecture on amd64 first) and,
#          on amd64, its 64-bit loader, and the locales' sources, from
#          which a test makes the French locale it runs Wine in;
#   release  building a release (tools/release.sh): the package tools, the
#          cross compilers and qemu-user (the package test runs each
#          package's program), the MinGW-w64 compilers and git.
# With CXX naming clang (clang++, clang++-19), clang comes too, and beyond
# build its sanitizer runtimes, which are a package of their own from LLVM 14
# on (clang only recommends it) and part of what clang needs before.
# Installs nothing when everything is there. Run as root, or as a user who
# may use sudo.
#
#   bash tools/prerequisites.sh build|test|cross|windows|release
set -euo pipefail

build=(cmake make g++)
package=(dpkg-dev file lintian man-db groff-base binutils gzip)
test=(libgtest-dev clang-tidy "${package[@]}"
      strace util-linux mount e2fsprogs xfsprogs btrfs-progs bindfs git)

cross_compilers=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf
                 g++-i686-linux-gnu g++-riscv64-linux-gnu)
cross=("${cross_compilers[@]}" qemu-user googletest
       mmdebstrap arch-test ca-certificates)

# Wine runs 32-bit Windows programs with its 32-bit part, which on amd64
# comes from the i386 architecture, and 64-bit ones with wine64.
mingw=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix)
windows=("${mingw[@]}" googletest wine locales)
case $(dpkg --print-architecture) in
  amd64) windows+=(wine32:i386 wine64) ;;
  i386) windows+=(wine32) ;;
esac

release=("${package[@]}" "${cross_compilers[@]}" qemu-user "${mingw[@]}" git)

case "${1:-}" in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${build[@]}" "${test[@]}") ;;
  cross) wanted=("${build[@]}" "${test[@]}" "${cross[@]}") ;;
  windows) wanted=("${build[@]}" "${test[@]}" "${windows[@]}") ;;
  release) wanted=("${build[@]}" "${release[@]}") ;;
  *)
    echo "usage: $0 build|test|cross|windows|release" >&2
    exit 2
    ;;
esac
set_name=$1

compiler=$(basename "${CXX:-c++}")
if [[ $compiler == clang++* ]]; then
  wanted+=("clang${compiler#clang++}")
fi

installed() {
  [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null) == ii* ]]
}

as_root=()
if ((EUID != 0)); then
  as_root=(sudo)
fi
updated=0
apt_update() {
  if ((!updated)); then
    "${as_root[@]}" apt-get update
    updated=1
  fi
}

# Installs those of the named packages that are missing.
install_missing() {
  local missing=() package
  for package in "$@"; do
    installed "$package" || missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  if ((EUID != 0)) && ! command -v sudo >/dev/null; then
    echo "$0: installing ${missing[*]} needs root, and sudo is not installed" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  for package in "${missing[@]}"; do
    if [[ $package == *:i386 ]] &&
       ! dpkg --print-foreign-architectures | grep -qx i386; then
      "${as_root[@]}" dpkg --add-architecture i386
      updated=0
    fi
  done
  apt_update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
}

install_missing "${wanted[@]}"

# Whether the compiler links a program with each sanitizer check.sh uses.
sanitizers_link() {
  local sanitizer
  for sanitizer in thread address,undefined; do
    echo 'int main() { return 0; }' |
      "$compiler" -x c++ "-fsanitize=$sanitizer" - -o /dev/null 2>/dev/null ||
      return 1
  done
}

if [[ $compiler == clang++* && $set_name != build ]] && ! sanitizers_link; then
  major=$("$compiler" -dumpversion | cut -d. -f1)
  apt_update >/dev/null
  if apt-cache show "libclang-rt-$major-dev" >/dev/null 2>&1; then
    install_missing "libclang-rt-$major-dev"
  fi
  sanitizers_link || {
    echo "$0: $compiler cannot link sanitized programs, and Debian's archive has no libclang-rt-$major-dev" >&2
    exit 1
  }
fi
