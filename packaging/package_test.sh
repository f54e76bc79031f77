#!/bin/bash
# Builds the Debian package from a configured and built tree, has lintian
# judge it, unpacks it (without installing it) and checks its metadata, its
# files, its documents, the hardening of the program it ships and the
# program itself.
#
#   package_test.sh <cmake> <cpack> <CPack configuration> <output directory>
#                   <version> <LICENSE> <deb_depends.cmake> [<emulator>]
#
# The output directory belongs to this test alone; it is emptied first.
# The emulator (a cross build's, e.g. "qemu-aarch64 -L /usr/aarch64-linux-gnu")
# runs the shipped program.

set -euo pipefail

if [[ $# -lt 7 || $# -gt 8 ]]; then
  echo "usage: $0 CMAKE CPACK CPACK_CONFIG OUTPUT_DIR VERSION LICENSE DEB_DEPENDS [EMULATOR]" >&2
  exit 2
fi
cmake=$1
cpack=$2
config=$(realpath "$3")
out=$(realpath -m "$4")  # the checks below change directory
version=$5
license=$(realpath "$6")
deb_depends=$(realpath "$7")
read -r -a emulator <<<"${8:-}"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in "$cpack" "$cmake" dpkg dpkg-deb dpkg-parsechangelog lintian man \
            groff gzip md5sum readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is not installed" >&2
    exit 1
  fi
done

rm -rf "$out"
mkdir -p "$out"

# --- build ---------------------------------------------------------------
if ! "$cpack" --config "$config" -G DEB -B "$out" >"$out/cpack.log" 2>&1; then
  echo "FAIL: cpack could not build the package; its output:" >&2
  cat "$out/cpack.log" >&2
  exit 1
fi

debs=("$out"/*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
  echo "FAIL: cpack made not exactly one package; the directory holds:" >&2
  ls -l "$out" >&2
  exit 1
fi
deb=${debs[0]}
echo "built $deb"

# --- metadata ------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  local value
  value=$(field "$1")
  [[ $value == "$2" ]] || fail "$1 is '$value', expected '$2'"
}
expect_field Package quillaverdin
expect_field Version "$version"
expect_field Section utils
arch=$(field Architecture)
[[ $(basename "$deb") == "quillaverdin_${version}_${arch}.deb" ]] ||
  fail "the file is named $(basename "$deb"), not after its version and architecture ($arch)"
[[ -n $(field Maintainer) ]] || fail "the package names no maintainer"
description=$(field Description)
[[ $(wc -l <<<"$description") -ge 2 ]] ||
  fail "the description has no long part: '$description'"

# --- file list -----------------------------------------------------------
doc=./usr/share/doc/quillaverdin
listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/quillaverdin ./usr/share/man/man1/quillaverdin.1.gz \
            "$doc/copyright" "$doc/changelog.gz"; do
  grep -qxF "$path" <<<"$listing" || fail "the package lacks $path"
done
strays=$(grep -v '^\./usr/' <<<"$listing" | grep -vx '\./' || true)
[[ -z $strays ]] || fail "files outside /usr: $strays"

# --- lintian -------------------------------------------------------------
# Every error and warning fails, and so do the two hardening tags, which
# lintian counts as information only.
lintian_output=$(lintian --display-info "$deb" 2>&1 || true)
echo "lintian $(lintian --version 2>/dev/null | awk '{print $NF}'):"
sed 's/^/  /' <<<"$lintian_output"
tags=$(grep -E '^(E|W): |hardening-no-(bindnow|fortify-functions)' <<<"$lintian_output" || true)
[[ -z $tags ]] || fail "lintian reports: $tags"

# --- unpack --------------------------------------------------------------
root=$out/root
control=$out/control
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$control"

if [[ ! -f $control/md5sums ]]; then
  fail "the package has no md5sums"
elif ! check=$(cd "$root" && md5sum --check --quiet "$control/md5sums" 2>&1); then
  fail "md5sums do not match the shipped files: $check"
fi

# gzip -n leaves out the name and the time stamp (header flag bit 3, and
# the four bytes after the flags).
expect_reproducible_gzip() {
  gzip -t "$1" 2>/dev/null || { fail "$1 is not gzip data"; return; }
  local header
  header=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  [[ ${header:6:2} == 00 && ${header:8:8} == 00000000 ]] ||
    fail "$1 keeps a name or time stamp (gzip header $header)"
}

# --- copyright and changelog ---------------------------------------------
copyright=$root/usr/share/doc/quillaverdin/copyright
if [[ -f $copyright ]]; then
  [[ $(head -n1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "the copyright file is not in the machine-readable format: $(head -n1 "$copyright")"
  grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' "$license")" "$copyright" ||
    fail "the copyright file lacks LICENSE's notice"
  grep -q '^Copyright: .*The Quillaverdin developers$' "$copyright" ||
    fail "the copyright is not held by The Quillaverdin developers"
  grep -qx 'License: Expat' "$copyright" ||
    fail "the copyright file does not name the MIT (Expat) licence"
  # The licence paragraph, continuation lines undone, is LICENSE's text.
  shipped=$(sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 |
            sed -e 's/^ //' -e 's/^\.$//')
  original=$(sed -n '/^Permission is hereby granted/,$p' "$license")
  [[ -n $original && $shipped == "$original" ]] ||
    fail "the licence text in the copyright file differs from LICENSE"
fi
changelog=$root/usr/share/doc/quillaverdin/changelog.gz
if [[ -f $changelog ]]; then
  expect_reproducible_gzip "$changelog"
  gzip -dc "$changelog" >"$out/changelog"
  logged=$(dpkg-parsechangelog -l "$out/changelog" -S Version 2>&1 || true)
  [[ $logged == "$version" ]] ||
    fail "the changelog's latest version is '$logged', the package's $version"
fi

# --- manual page ---------------------------------------------------------
page=$root/usr/share/man/man1/quillaverdin.1.gz
if [[ -f $page ]]; then
  expect_reproducible_gzip "$page"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || echo "man failed: $?")
  [[ -z $warnings ]] || fail "man --warnings reports: $warnings"
  warnings=$(gzip -dc "$page" | groff -man -ww -z 2>&1 || echo "groff failed: $?")
  [[ -z $warnings ]] || fail "groff -man -ww reports: $warnings"
  rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null || true)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS OUTPUT "EXIT STATUS" \
                 ENVIRONMENT FILES EXAMPLES CAVEATS "SEE ALSO" COPYRIGHT; do
    grep -qx "$section" <<<"$rendered" ||
      fail "the manual page has no $section section"
  done
fi

# --- the shipped program -------------------------------------------------
binary=$root/usr/bin/quillaverdin
if [[ -x $binary ]]; then
  # The architecture named in the package is the one the program is for.
  header=$(LC_ALL=C readelf -h "$binary")
  machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
  class=$(sed -n 's/^ *Class: *//p' <<<"$header")
  case "$machine/$class" in
    "Advanced Micro Devices X86-64/ELF64") elf_arch=amd64 ;;
    "Intel 80386/ELF32") elf_arch=i386 ;;
    "AArch64/ELF64") elf_arch=arm64 ;;
    "ARM/ELF32")
      if grep -q 'hard-float ABI' <<<"$header"; then elf_arch=armhf; else elf_arch=armel; fi ;;
    "RISC-V/ELF64") elf_arch=riscv64 ;;
    *) elf_arch="unknown ($machine, $class)" ;;
  esac
  [[ $arch == "$elf_arch" ]] ||
    fail "the package says Architecture $arch, the program is for $elf_arch"

  # Depends: natively from dpkg-shlibdeps, for a cross target from the
  # program's symbol versions. Natively both are known: the derived line
  # must name the same packages, each at least as new as dpkg-shlibdeps
  # asks (its symbol files know a symbol's own first version, which can
  # be older than its symbol version's).
  depends=$(field Depends)
  echo "Depends: $depends"
  for library in libc6 libstdc++6; do
    if ! grep -Eq "(^|, )${library//+/\\+}( |,|$)" <<<"$depends"; then
      fail "Depends lacks $library: '$depends'"
    fi
  done
  if [[ $arch == "$(dpkg --print-architecture)" ]]; then
    derived=$("$cmake" -DBINARY="$binary" -DREADELF=readelf -P "$deb_depends" 2>&1)
    echo "Depends as a cross build would derive it: $derived"
    entries() { sed -e 's/, /\n/g' <<<"$1" | sed -E 's/^([^ ]+)( \(>= (.+)\))?$/\1 \3/'; }
    if [[ $(entries "$derived" | cut -d' ' -f1) != $(entries "$depends" | cut -d' ' -f1) ]]; then
      fail "the derived Depends names other packages: '$derived'"
    else
      while read -r package wanted; do
        got=$(entries "$derived" | awk -v p="$package" '$1 == p {print $2}')
        [[ -z $wanted ]] || dpkg --compare-versions "${got:-0}" ge "$wanted" ||
          fail "the derived Depends asks $package ${got:-without a version}, older than $wanted"
      done < <(entries "$depends")
    fi
  fi

  # Hardening, read from the program itself: position-independent, full
  # RELRO, bound at start-up, fortified calls, stack protector.
  [[ $(sed -n 's/^ *Type: *//p' <<<"$header") == DYN* ]] ||
    fail "the program is not position-independent: $(grep Type: <<<"$header")"
  LC_ALL=C readelf -lW "$binary" | grep -q GNU_RELRO ||
    fail "the program has no GNU_RELRO segment"
  dynamic=$(LC_ALL=C readelf -dW "$binary")
  grep -Eq '\(BIND_NOW\)|\(FLAGS(_1)?\).* NOW' <<<"$dynamic" ||
    fail "the program is not bound at start-up (no BIND_NOW)"
  symbols=$(LC_ALL=C readelf --dyn-syms -W "$binary")
  grep -Eq ' __[a-z_]+_chk(@|$)' <<<"$symbols" ||
    fail "the program calls no fortified function (__*_chk)"
  grep -q ' __stack_chk_fail' <<<"$symbols" ||
    fail "the program has no stack protector (__stack_chk_fail)"

  run=$out/run
  mkdir "$run"
  status=0
  (cd "$run" && exec "${emulator[@]}" "$binary" "-?") >"$out/stdout" 2>"$out/stderr" || status=$?
  printf 'Quillaverdin: Simple disk test utility\r\n' >"$out/expected"
  [[ $status -eq 0 ]] || fail "quillaverdin '-?' exited with $status, expected 0"
  cmp -s "$out/expected" "$out/stdout" ||
    fail "quillaverdin '-?' printed $(sed -n l "$out/stdout" | tr '\n' ' ')"
  [[ ! -s $out/stderr ]] ||
    fail "quillaverdin '-?' wrote to stderr: $(cat "$out/stderr")"
  [[ -z $(ls -A "$run") ]] || fail "quillaverdin '-?' created files: $(ls -A "$run")"
else
  fail "$binary is not an executable"
fi

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
rm -rf "$root" "$control" "$out/run"
echo "package checks passed"
