#!/usr/bin/env bash
# What tools/release.sh wrote in DIST, from the commit checked out here,
# tried as a user gets it:
#   - SHA256SUMS names every other file, by name alone, and each sum holds;
#     DIST holds the release's files and nothing else;
#   - the source tarball is the commit's tree in one folder, with git's
#     modes, owned by 0, every member with the commit's time (that it builds and passes every
#     test with the README's commands, CI tries in it: .ci/run);
#   - each Debian package is named after its version and architecture; the
#     amd64 and i386 ones are installed with dpkg into a fresh minimal
#     system of this machine's Debian release and architecture, their
#     program answers and their manual page is there, and a purge leaves
#     the system's files as they were (the others were judged by their package test in
#     tools/release.sh, their programs run under qemu-user);
#   - each static program's archive holds one folder with the stripped
#     program, LICENSE and the manual page as committed, owned by 0, with
#     fixed modes and the changelog's time; the program is fully static, for
#     its processor, and answers '/?' (under qemu-user where this machine
#     does not run it), and the x86-64 one makes a whole run that leaves
#     nothing behind.
# The Windows zips are unpacked and run under Wine by .ci/windows.sh, which
# is given DIST (tests/win32/windows_zip_test.sh).
#
# As root (dpkg in the fresh systems), with mmdebstrap, arch-test and
# qemu-user (tools/prerequisites.sh cross); the fresh systems come from the
# archive mmdebstrap knows, as .ci/debian-system.sh's do.
#
#   packaging/release_test.sh DIST
set -uo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: $0 DIST" >&2
  exit 2
fi
dist=$(realpath "$1")
cd "$(dirname "$0")/.." || exit 1
source=$PWD
# shellcheck source=SCRIPTDIR/../tests/support/script_test.sh
source tests/support/script_test.sh
# shellcheck source=SCRIPTDIR/../tools/version.sh
source tools/version.sh
version=$(project_version .)
name=quillaverdin-$version
epoch=$(dpkg-parsechangelog -l packaging/changelog -S Timestamp)
title=$'Quillaverdin: Simple disk test utility\r'
# A whole run needs a disk beneath it: the scratch directory is in the
# checkout, beside the build trees.
work=$(mktemp -d "$source/build-release-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

debian_architectures=(amd64 arm64 armhf i386 riscv64)
processors=(aarch64 armhf i686 riscv64 x86_64)

# --- the file list and SHA256SUMS ------------------------------------------
expected=("$name.tar.gz" SHA256SUMS)
for arch in "${debian_architectures[@]}"; do expected+=("quillaverdin_${version}_$arch.deb"); done
for processor in "${processors[@]}"; do expected+=("$name-linux-$processor.tar.gz"); done
expected+=("$name-windows-i686.zip" "$name-windows-x86_64.zip")
held=$(cd "$dist" && find . -mindepth 1 -printf '%P\n' | sort)
[[ $held == "$(printf '%s\n' "${expected[@]}" | sort)" ]] ||
  fail "$dist holds:"$'\n'"$held"$'\n'"not the release's files:"$'\n'"$(printf '%s\n' "${expected[@]}" | sort)"
summed=$(awk '{print $2}' "$dist/SHA256SUMS" | sort)
[[ $summed == "$(grep -vx SHA256SUMS <<<"$held")" ]] ||
  fail "SHA256SUMS names:"$'\n'"$summed"$'\n'"not every other file of $dist"
checked=$(cd "$dist" && sha256sum --check --strict --quiet SHA256SUMS 2>&1) ||
  fail "sha256sum --check SHA256SUMS: $checked"

# --- the source tarball -----------------------------------------------------
# "MODE OWNER DATE TIME NAME", members in the archive's order.
members() {
  TZ=UTC tar --list --verbose --numeric-owner --full-time -zf "$1" |
    awk '{print $1, $2, $4, $5, $6}'
}
tarball=$dist/$name.tar.gz
commit_time=$(TZ=UTC git log -1 --format=%cd --date=format-local:'%Y-%m-%d %H:%M:%S' HEAD)
listed=$(members "$tarball")
files=$(awk '$1 !~ /^d/ {print $5}' <<<"$listed" | sort)
committed=$(git ls-tree -r --name-only HEAD | sed "s|^|$name/|" | sort)
[[ $files == "$committed" ]] ||
  fail "the source tarball's files differ from the commit's: $(diff <(echo "$committed") <(echo "$files") | grep '^[<>]' | head -n 5 | tr '\n' ' ')"
odd=$(awk -v time="$commit_time" -v top="$name/" '
  $1 !~ /^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x|lrwxrwxrwx)$/ || $2 != "0/0" ||
  $3 " " $4 != time || index($5, top) != 1' <<<"$listed")
[[ -z $odd ]] ||
  fail "source tarball members not in $name/ with git's modes, owned by 0/0 at the commit's time $commit_time: $(head -n 3 <<<"$odd")"

# --- the Debian packages ----------------------------------------------------
for arch in "${debian_architectures[@]}"; do
  deb=$dist/quillaverdin_${version}_$arch.deb
  [[ -f $deb ]] || continue
  fields="$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version) $(dpkg-deb -f "$deb" Architecture)"
  [[ $fields == "quillaverdin $version $arch" ]] ||
    fail "$(basename "$deb") says it is: $fields"
done

# Run in the fresh system as its root: installs the package, runs what it
# installed, purges it, and compares the system's files with those it had
# before (dpkg's own records and logs apart, and the check's directory).
cat >"$work/install_check.sh" <<'CHECK'
set -u
deb=$1 title=$2 failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
files() {
  find / -xdev \( -path /var/lib/dpkg -o -path /var/log -o -path /root \
    -o -path /tmp \) -prune -o -print | sort
}
before=$(files)
dpkg -i "$deb" || fail "dpkg -i $deb failed"
[ -s /usr/share/man/man1/quillaverdin.1.gz ] || fail "no manual page installed"
out=$(cd /tmp && quillaverdin '-?')
status=$?
[ "$status" = 0 ] && [ "$out" = "$title" ] ||
  fail "the installed quillaverdin '-?': status $status, output '$out'"
dpkg --purge quillaverdin || fail "dpkg --purge quillaverdin failed"
dpkg-query -W quillaverdin >/dev/null 2>&1 && fail "dpkg still knows quillaverdin after the purge"
changed=$(diff <(echo "$before") <(files) | grep '^[<>]')
[ -z "$changed" ] || fail "after the purge the system differs (< gone, > new): $changed"
exit "$failed"
CHECK
# shellcheck source=/dev/null
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
for arch in amd64 i386; do
  export RELEASE_TEST_DEB=$dist/quillaverdin_${version}_$arch.deb
  export RELEASE_TEST_CHECK=$work/install_check.sh RELEASE_TEST_TITLE=$title
  # The hooks are mmdebstrap's to expand, the system's root being $1.
  # shellcheck disable=SC2016
  if ! mmdebstrap --quiet --variant=minbase --architectures="$arch" \
         --customize-hook='cp -- "$RELEASE_TEST_DEB" "$RELEASE_TEST_CHECK" "$1/root/"' \
         --customize-hook='chroot "$1" bash /root/install_check.sh "/root/${RELEASE_TEST_DEB##*/}" "$RELEASE_TEST_TITLE"' \
         "$suite" /dev/null; then
    fail "the $arch package did not install, answer and purge cleanly in a fresh $suite $arch system"
  else
    echo "quillaverdin_${version}_$arch.deb: installed, run and purged in a fresh $suite $arch system"
  fi
done

# --- the static programs ----------------------------------------------------
# processor, readelf's name for its machine, and how this machine runs it.
static_targets=(
  "x86_64 Advanced Micro Devices X86-64|"
  "i686 Intel 80386|"
  "armhf ARM|qemu-arm"
  "aarch64 AArch64|qemu-aarch64"
  "riscv64 RISC-V|qemu-riscv64"
)
for target in "${static_targets[@]}"; do
  processor=${target%% *}
  machine=${target#* }
  runner=${machine#*|}
  machine=${machine%|*}
  folder=$name-linux-$processor
  archive=$dist/$folder.tar.gz
  [[ -f $archive ]] || continue
  failed_before=$failures
  when=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
  got=$(members "$archive")
  want="drwxr-xr-x 0/0 $when $folder/
-rw-r--r-- 0/0 $when $folder/LICENSE
-rwxr-xr-x 0/0 $when $folder/quillaverdin
-rw-r--r-- 0/0 $when $folder/quillaverdin.1"
  [[ $got == "$want" ]] ||
    fail "$folder.tar.gz holds:"$'\n'"$got"$'\n'"not:"$'\n'"$want"
  mkdir "$work/$processor"
  tar -xzf "$archive" -C "$work/$processor" || { fail "cannot unpack $archive"; continue; }
  unpacked=$work/$processor/$folder
  cmp -s "$unpacked/LICENSE" LICENSE || fail "$folder: LICENSE is not the commit's"
  cmp -s "$unpacked/quillaverdin.1" packaging/quillaverdin.1 ||
    fail "$folder: quillaverdin.1 is not the commit's"
  program=$unpacked/quillaverdin
  header=$(LC_ALL=C readelf --file-header --program-headers --sections --dynamic --wide "$program" 2>&1)
  grep -q "^ *Machine: *$machine\$" <<<"$header" ||
    fail "$folder: the program is not for $machine: $(grep Machine: <<<"$header")"
  if ! grep -q 'There is no dynamic section' <<<"$header" || grep -q ' INTERP ' <<<"$header"; then
    fail "$folder: the program is not fully static (it has a dynamic section or a loader)"
  fi
  ! grep -q ' \.symtab ' <<<"$header" || fail "$folder: the program is not stripped"

  read -r -a run <<<"$runner"
  mkdir "$work/$processor/run"
  out=$(cd "$work/$processor/run" && "${run[@]}" "$program" '/?' 2>"$work/stderr")
  status=$?
  [[ $status == 0 && $out == "$title" && ! -s $work/stderr ]] ||
    fail "$folder: quillaverdin '/?' gave status $status, output '$out', errors '$(cat "$work/stderr")'"
  ((failures > failed_before)) ||
    echo "$folder.tar.gz: $(stat -c %s "$archive") bytes, the program $(stat -c %s "$program") bytes, static, answers '/?'${runner:+ under $runner}"
done

# One whole run of the x86-64 program, in a directory of its own on disk.
whole=$work/x86_64/run
program=$work/x86_64/$name-linux-x86_64/quillaverdin
if [[ -x $program ]]; then
  report=$(cd "$whole" && "$program" | tr -d '\r')
  status=$?
  [[ $status == 0 && $report == *$'\nFinished' ]] ||
    fail "the x86-64 static program's whole run: status $status, output:"$'\n'"$report"
  left=$(ls -A "$whole")
  [[ -z $left ]] || fail "the whole run left $left"
  echo "the x86-64 static program made a whole run: $(grep '^Test time:' <<<"$report")"
fi

finish "$dist: every file checked"
