#!/usr/bin/env bash
# Installs, from Debian's archive, whatever this system lacks for
#   build  building and running the program: a C++ compiler, CMake, make;
#   test   also every test: GoogleTest, clang-tidy, the sanitizer runtimes
#          (they come with the compiler), the package tools, and the tools
#          the fault tests use (strace, mkfs for loop-device volumes);
#   cross  also the cross builds and fresh systems CI tries: Debian's cross
#          compilers for arm64 and armhf, qemu-user, GoogleTest's source
#          and mmdebstrap.
# Installs nothing when everything is there. Run as root, or as a user who
# may use sudo.
#
#   bash tools/prerequisites.sh build|test|cross
set -euo pipefail

build=(cmake make g++)
test=(libgtest-dev clang-tidy
      dpkg-dev file lintian man-db groff-base binutils gzip
      strace util-linux mount e2fsprogs xfsprogs btrfs-progs bindfs)

cross=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user googletest
       mmdebstrap git ca-certificates)

case "${1:-}" in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${build[@]}" "${test[@]}") ;;
  cross) wanted=("${build[@]}" "${test[@]}" "${cross[@]}") ;;
  *)
    echo "usage: $0 build|test|cross" >&2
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
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
