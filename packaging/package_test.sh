#!/bin/bash
# Builds the Debian package from a configured and built tree and has
# lintian judge it: every error and warning fails, and so do the tags it
# only counts as information that this package must not earn. Then it
# unpacks the package (without installing it) and checks what lintian
# cannot know: this project's metadata and files, the copyright file
# against LICENSE, the changelog's version, the manual page's sections, the
# stack protector, that Depends asks for a C library with every symbol
# version the program needs, and the shipped program itself.
#
#   package_test.sh <cmake> <cpack> <CPack configuration> <output directory>
#                   <version> <LICENSE> [<emulator>]
#
# The output directory belongs to this test alone; it is emptied first.
# The emulator (a cross build's, e.g. "qemu-aarch64 -L /usr/aarch64-linux-gnu")
# runs the shipped program.

set -euo pipefail

if [[ $# -lt 6 || $# -gt 7 ]]; then
  echo "usage: $0 CMAKE CPACK CPACK_CONFIG OUTPUT_DIR VERSION LICENSE [EMULATOR]" >&2
  exit 2
fi
cmake=$1
cpack=$2
config=$(realpath "$3")
out=$(realpath -m "$4")  # the checks below change directory
version=$5
license=$(realpath "$6")
read -r -a emulator <<<"${7:-}"

# fail and the failure count, as every shell test has them.
# shellcheck source=SCRIPTDIR/../tests/support/script_test.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tests/support/script_test.sh"

for tool in "$cpack" "$cmake" dpkg dpkg-deb dpkg-parsechangelog lintian man \
            gzip readelf; do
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

# --- file list -----------------------------------------------------------
doc=./usr/share/doc/quillaverdin
listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/quillaverdin ./usr/share/man/man1/quillaverdin.1.gz \
            "$doc/copyright" "$doc/changelog.gz"; do
  grep -qxF "$path" <<<"$listing" || fail "the package lacks $path"
done

# --- lintian -------------------------------------------------------------
# Every error and warning fails (a wrong architecture, missing PIE or
# RELRO, md5sums that do not match, time-stamped gzip data, manual page
# warnings from man or groff among them), and so do three tags that lintian
# counts as information only: no BIND_NOW, no fortified calls, no md5sums.
lintian_output=$(lintian --display-info "$deb" 2>&1 || true)
echo "lintian $(lintian --version 2>/dev/null | awk '{print $NF}'):"
sed 's/^/  /' <<<"$lintian_output"
tags=$(grep -E '^(E|W): |hardening-no-(bindnow|fortify-functions)|no-md5sums-control-file' <<<"$lintian_output" || true)
[[ -z $tags ]] || fail "lintian reports: $tags"

# --- unpack --------------------------------------------------------------
root=$out/root
dpkg-deb -x "$deb" "$root"

# --- copyright and changelog ---------------------------------------------
copyright=$root/usr/share/doc/quillaverdin/copyright
if [[ -f $copyright ]]; then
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
  gzip -dc "$changelog" >"$out/changelog"
  logged=$(dpkg-parsechangelog -l "$out/changelog" -S Version 2>&1 || true)
  [[ $logged == "$version" ]] ||
    fail "the changelog's latest version is '$logged', the package's $version"
fi

# --- manual page ---------------------------------------------------------
page=$root/usr/share/man/man1/quillaverdin.1.gz
if [[ -f $page ]]; then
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
  # Depends names the C library and the C++ one, and asks for a C library
  # (whose package versions are its symbol versions) that has every GLIBC_
  # symbol version the program needs: natively from dpkg-shlibdeps, for a
  # cross target from deb_depends.cmake.
  depends=$(field Depends)
  echo "Depends: $depends"
  for library in libc6 libstdc++6; do
    grep -Eq "(^|, )${library//+/\\+} \(>= [^)]+\)(,|$)" <<<"$depends" ||
      fail "Depends does not ask $library at a version: '$depends'"
  done
  needed=$(LC_ALL=C readelf --version-info --wide "$binary" |
           grep -o 'Name: GLIBC_[0-9.]*' | sed 's/.*GLIBC_//' | sort -V | tail -n 1)
  asked=$(sed -nE 's/(^|.*, )libc6 \(>= ([^)]+)\).*/\2/p' <<<"$depends")
  [[ -n $needed ]] || fail "the program needs no GLIBC_ symbol version"
  [[ -z $needed || -z $asked ]] || dpkg --compare-versions "$asked" ge "$needed" ||
    fail "Depends asks libc6 $asked, the program needs GLIBC_$needed"

  # Lintian has no check for the stack protector.
  symbols=$(LC_ALL=C readelf --dyn-syms -W "$binary")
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
rm -rf "$root" "$out/run"
echo "package checks passed"
