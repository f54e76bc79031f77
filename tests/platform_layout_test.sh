#!/usr/bin/env bash
# HACKING.md's Layout says, for every operation of platform.h and every
# hook of the shared part (src/platform/shared/hooks.h), which file defines
# it on each platform. This holds its two tables to the headers (every
# operation and every hook in a row, nothing else) and to the objects the
# tree built (each defined once on each platform it built, in the file its
# row names, or nowhere where the row names none). CMake writes what the
# tree built into BUILD_DIR/platform_layout.txt: "nm PATH", then for each
# platform "platform COLUMN SOURCE_DIR" and its objects, "object PATH".
#
#   platform_layout_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
# shellcheck source=SCRIPTDIR/support/script_test.sh
source "$(dirname "${BASH_SOURCE[0]}")/support/script_test.sh"
test_trees "$@"
hacking=$source_dir/HACKING.md
built=$build_dir/platform_layout.txt
[[ -r $built ]] || { fail "no $built"; finish; }

# The rows of the Layout table whose first header cell starts with HEAD:
# "NAMES<TAB>POSIX<TAB>Win32<TAB>fake", each the cell's backticked words,
# a cell without any as "-".
table_rows() {
  awk -v head="$1" '
    /^## / { in_layout = ($0 == "## Layout") }
    !in_layout { next }
    index($0, "| " head) == 1 { in_table = 1; next }
    in_table && !/^\|/ { in_table = 0 }
    in_table && /^\| *---/ { next }
    in_table {
      n = split($0, cells, "|")
      line = ""
      for (i = 2; i < n; i++) {
        cell = cells[i]; words = ""
        while (match(cell, /`[^`]*`/)) {
          words = words (words == "" ? "" : " ") substr(cell, RSTART + 1, RLENGTH - 2)
          cell = substr(cell, RSTART + RLENGTH)
        }
        line = line (i == 2 ? "" : "\t") (words == "" ? "-" : words)
      }
      print line
    }' "$hacking"
}

# The names a header declares at namespace scope: functions, and the
# constants declared extern.
declared_functions() {
  grep -E '^[A-Za-z][A-Za-z0-9_:<>* ]* \**[A-Za-z_][A-Za-z0-9_]*\(' "$1" |
    grep -vE '^(struct|using|constexpr|namespace|inline|template|return)\b' |
    sed -E 's/^[^(]*[ *]([A-Za-z_][A-Za-z0-9_]*)\(.*/\1/'
}
declared_constants() {
  sed -nE 's/^extern const [A-Za-z0-9_:]+ ([A-Za-z_][A-Za-z0-9_]*);.*/\1/p' "$1"
}

operations=$(table_rows 'operations')
hooks=$(table_rows 'hooks')
[[ -n $operations ]] || fail "HACKING.md's Layout has no operations table"
[[ -n $hooks ]] || fail "HACKING.md's Layout has no hooks table"

# Every name a header declares in one row, and only those.
listed() { cut -f1 <<<"$1" | tr ' ' '\n' | sort; }
compare_names() {
  local what=$1 declared=$2 in_table=$3 name
  for name in $(comm -23 <(sort <<<"$declared") <(sort <<<"$in_table")); do
    fail "$what $name is in no row of HACKING.md's table"
  done
  for name in $(comm -13 <(sort <<<"$declared") <(sort <<<"$in_table")); do
    fail "$name is in HACKING.md's $what table but not declared"
  done
  if [[ -n $(uniq -d <<<"$in_table") ]]; then
    fail "$what rows name $(uniq -d <<<"$in_table" | tr '\n' ' ')more than once"
  fi
}
compare_names operation \
  "$(declared_functions "$source_dir/src/platform/include/platform/platform.h")" \
  "$(listed "$operations")"
hooks_header=$source_dir/src/platform/shared/hooks.h
compare_names hook \
  "$(declared_functions "$hooks_header"; declared_constants "$hooks_header")" \
  "$(listed "$hooks")"

# The columns' folders, for the files each names.
declare -A folder=([POSIX]=src/platform/posix [Win32]=src/platform/win32
                   [fake]=tests/fake)
columns=(POSIX Win32 fake)

# A cell's file, from the top of the source tree.
file_of() {
  local column=$1 cell=$2
  if [[ $cell == shared/* ]]; then
    echo "src/platform/$cell"
  else
    echo "${folder[$column]}/$cell"
  fi
}

# Every named file is there, whether this tree built its platform or not.
while IFS=$'\t' read -r names cells; do
  read -r -a named <<<"${cells//$'\t'/ }"
  for i in "${!columns[@]}"; do
    [[ ${named[i]:--} == - ]] && continue
    file=$(file_of "${columns[i]}" "${named[i]}")
    [[ -f $source_dir/$file ]] || fail "$names (${columns[i]}): no $file"
  done
done <<<"$operations"$'\n'"$hooks"

# The source an object was built from: CMake puts it below
# CMakeFiles/TARGET.dir/ at its path from the target's folder, with __
# for each "..".
source_of() {
  local object=$1 path=$2 relative part parts
  relative=${object#*/CMakeFiles/*.dir/}
  relative=${relative%.o}
  relative=${relative%.obj}
  IFS=/ read -r -a parts <<<"$relative"
  for part in "${parts[@]}"; do
    [[ $part == __ ]] && part=..
    path+=/$part
  done
  realpath -m --relative-to="$source_dir" "$path"
}

# "NAME<TAB>SOURCE" for everything of namespace platform a platform's
# objects define (weak definitions, such as inline ones, left out).
definitions() {
  local target_dir=$1 object
  shift
  for object in "$@"; do
    "$nm" -C --defined-only "$object" |
      sed -nE 's/^[0-9a-fA-F]* [TDRB] platform::([A-Za-z_][A-Za-z0-9_]*)(\(.*)?$/\1/p' |
      sed "s#\$#\t$(source_of "$object" "$target_dir")#"
  done
}

# Each name of a row defined once on the platform, where the row says.
check_platform() {
  local column=$1 target_dir=$2
  shift 2
  local index defined names cells named expected name found
  for index in "${!columns[@]}"; do
    [[ ${columns[index]} == "$column" ]] && break
  done
  defined=$(definitions "$target_dir" "$@")
  while IFS=$'\t' read -r names cells; do
    read -r -a named <<<"${cells//$'\t'/ }"
    expected=-
    [[ ${named[index]:--} != - ]] && expected=$(file_of "$column" "${named[index]}")
    for name in $names; do
      found=$(awk -F'\t' -v name="$name" '$1 == name { print $2 }' <<<"$defined" |
                tr '\n' ' ')
      found=${found% }
      [[ $expected == - && -z $found ]] && continue
      if [[ $found != "$expected" ]]; then
        fail "$column: $name is defined in ${found:-nothing}, HACKING.md says ${expected/#-/nowhere}"
      fi
    done
  done <<<"$operations"$'\n'"$hooks"
  checked+=("$column")
}

nm=
checked=()
column=
objects=()
while read -r kind value; do
  case $kind in
    nm) nm=$value ;;
    platform)
      [[ -n $column ]] && check_platform "$column" "$target_dir" "${objects[@]}"
      column=${value%% *}
      target_dir=${value#* }
      objects=()
      [[ -n ${folder[$column]:-} ]] || fail "$built names an unknown platform $column"
      ;;
    object) objects+=("$value") ;;
  esac
done <"$built"
[[ -n $column ]] && check_platform "$column" "$target_dir" "${objects[@]}"
((${#checked[@]})) || fail "$built names no platform"

finish "HACKING.md's layout tables name every operation and hook; checked against the objects of: ${checked[*]}"
