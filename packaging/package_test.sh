#!/bin/bash
# Builds the Debian package from a configured and built tree, unpacks it
# (without installing it) and checks its metadata, its file list, its
# manual page and the program it ships.
#
#   package_test.sh <cpack> <CPack configuration> <output directory> <version>
#
# The output directory belongs to this test alone; it is emptied first.

set -euo pipefail

if [[ $# -ne 4 ]]; then
  echo "usage: $0 CPACK CPACK_CONFIG OUTPUT_DIR VERSION" >&2
  exit 2
fi
cpack=$1
config=$2
out=$3
version=$4

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in "$cpack" dpkg dpkg-deb dpkg-shlibdeps man groff gzip md5sum; do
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

arch=$(dpkg --print-architecture)
deb=$out/quillaverdin_${version}_${arch}.deb
if [[ ! -f $deb ]]; then
  echo "FAIL: cpack made no $deb; the directory holds:" >&2
  ls -l "$out" >&2
  exit 1
fi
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
expect_field Architecture "$arch"
expect_field Section utils

depends=$(field Depends)
echo "Depends: $depends"
# dpkg-shlibdeps writes entries such as "libc6 (>= 2.34)", comma-separated.
for library in libc6 libstdc++6; do
  if ! grep -Eq "(^|, )${library//+/\\+}( |,|$)" <<<"$depends"; then
    fail "Depends lacks $library: '$depends'"
  fi
done
[[ -n $(field Maintainer) ]] || fail "the package names no maintainer"
description=$(field Description)
[[ $(wc -l <<<"$description") -ge 2 ]] ||
  fail "the description has no long part: '$description'"

# --- file list -----------------------------------------------------------
listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/quillaverdin ./usr/share/man/man1/quillaverdin.1.gz; do
  grep -qxF "$path" <<<"$listing" || fail "the package lacks $path"
done
strays=$(grep -v '^\./usr/' <<<"$listing" | grep -vx '\./' || true)
[[ -z $strays ]] || fail "files outside /usr: $strays"

# --- unpack --------------------------------------------------------------
root=$out/root
control=$out/control
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$control"

# The checksums must describe the files as shipped (the manual page is
# compressed after staging).
if [[ ! -f $control/md5sums ]]; then
  fail "the package has no md5sums"
elif ! check=$(cd "$root" && md5sum --check --quiet "$control/md5sums" 2>&1); then
  fail "md5sums do not match the shipped files: $check"
fi

# --- manual page ---------------------------------------------------------
page=$root/usr/share/man/man1/quillaverdin.1.gz
if [[ -f $page ]]; then
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || echo "man failed: $?")
  [[ -z $warnings ]] || fail "man --warnings reports: $warnings"
  warnings=$(gzip -dc "$page" | groff -man -ww -z 2>&1 || echo "groff failed: $?")
  [[ -z $warnings ]] || fail "groff -man -ww reports: $warnings"
  rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null || true)
  for section in NAME SYNOPSIS DESCRIPTION OUTPUT "EXIT STATUS" FILES NOTES; do
    grep -qx "$section" <<<"$rendered" ||
      fail "the manual page has no $section section"
  done
fi

# --- the shipped program -------------------------------------------------
binary=$root/usr/bin/quillaverdin
if [[ -x $binary ]]; then
  run=$out/run
  mkdir "$run"
  status=0
  (cd "$run" && exec "$binary" "-?") >"$out/stdout" 2>"$out/stderr" || status=$?
  printf 'Quillaverdin: Simple disk test utility\r\n' >"$out/expected"
  [[ $status -eq 0 ]] || fail "quillaverdin -? exited with $status, expected 0"
  cmp -s "$out/expected" "$out/stdout" ||
    fail "quillaverdin -? printed $(sed -n l "$out/stdout" | tr '\n' ' ')"
  [[ ! -s $out/stderr ]] ||
    fail "quillaverdin -? wrote to stderr: $(cat "$out/stderr")"
  [[ -z $(ls -A "$run") ]] || fail "quillaverdin -? created files: $(ls -A "$run")"
else
  fail "$binary is not an executable"
fi

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
rm -rf "$root" "$control" "$out/run"
echo "package checks passed"
