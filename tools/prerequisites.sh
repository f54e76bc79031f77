#!/usr/bin/env bash
# Installs, from Debian's archive, whatever this system lacks for
#   build  building and running the program: a C++ compiler, CMake, make;
#   test   also every test: GoogleTest, clang-tidy, the sanitizer runtimes
#          (they come with the compiler), the package tools, and the tools
#          the fault tests use (strace, mkfs for loop-device volumes);
#   cross  also the cross builds and fresh systems CI tries: Debian's cross
#          compilers for arm64 and armhf, qemu-user, GoogleTest's source
#          and mmdebstrap;
#   windows  also the Windows program and its tests under Wine: the
#          MinGW-w64 cross compilers, GoogleTest's source, and Wine with its
#          32-bit part (adding the i386 architecture on amd64 first).
# Installs nothing when everything is there. Run as root, or as a user who
# may use sudo.
#
#   bash tools/prerequisites.sh build|test|cross|windows
set -euo pipefail

build=(cmake make g++)
test=(libgtest-dev clang-tidy
      dpkg-dev file lintian man-db groff-base binutils gzip
      strace util-linux mount e2fsprogs xfsprogs btrfs-progs bindfs)

cross=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user googletest
       mmdebstrap git ca-certificates)

# Wine runs 32-bit Windows programs with its 32-bit part, which on amd64
# comes from the i386 architecture.
windows=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix googletest wine)
case $(dpkg --print-architecture) in
  amd64) windows+=(wine32:i386) ;;
  i386) windows+=(wine32) ;;
esac

case "${1:-}" in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${build[@]}" "${test[@]}") ;;
  cross) wanted=("${build[@]}" "${test[@]}" "${cross[@]}") ;;
  windows) wanted=("${build[@]}" "${test[@]}" "${windows[@]}") ;;
  *)
    echo "usage: $0 build|test|cross|windows" >&2
    exit 2
    ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null) != ii* ]]; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

as_root=()
if ((EUID != 0)); then
  if ! command -v sudo >/dev/null; then
    echo "$0: installing ${missing[*]} needs root, and sudo is not installed" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "installing: ${missing[*]}"
for package in "${missing[@]}"; do
  if [[ $package == *:i386 ]] &&
     ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
  fi
done
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
