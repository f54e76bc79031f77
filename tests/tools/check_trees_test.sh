#!/usr/bin/env bash
# tools/check.sh builds with the compiler it is asked for: its own choice
# of tree and its own configure step (tools/check_trees.sh), run against
# throwaway trees, each read back from its CMakeCache.txt and
# compile_commands.json. Only configured, never built: a second compiler
# is a script of the test's own that runs c++, a file of its own that
# CMake records as it would clang++.
#
#   check_trees_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
# shellcheck source=SCRIPTDIR/../support/script_test.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/script_test.sh"
test_trees "$@"
# shellcheck source=SCRIPTDIR/../../tools/check_trees.sh
source "$source_dir/tools/check_trees.sh"
scratch_directory check-trees
cd "$work" || exit 1

# The second compiler, and the file the default one is.
mkdir compilers
other=$work/compilers/other-c++
printf '#!/bin/sh\nexec c++ "$@"\n' >"$other"
chmod +x "$other"
default_file=$(readlink -f "$(command -v c++)")

# The tree each compiler gets; c++, the default, keeps build/.
while read -r cxx kind expected; do
  [[ $cxx == - ]] && cxx=
  [[ $kind == - ]] && kind=
  got=$(CXX=$cxx check_tree "$kind")
  [[ $got == "$expected" ]] || fail "CXX='$cxx' $kind: tree $got, not $expected"
done <<'TREES'
- - build
- tsan build-tsan
c++ asan build-asan
clang++ - build-clang++
clang++-19 tsan build-clang++-19-tsan
/usr/lib/ccache/g++ - build-g++
TREES

# configure CXX TREE: the check's configure step, with CXX unset for "".
configure() {
  if [[ -n $1 ]]; then
    CXX=$1 configure_check_tree "$source_dir" "$2" >/dev/null
  else
    (unset CXX; configure_check_tree "$source_dir" "$2" >/dev/null)
  fi
}

# expect_compiler TREE FILE: the tree's cache names a compiler that is FILE,
# and every compile command of the tree runs that same compiler.
expect_compiler() {
  local tree=$1 file=$2 cached commands
  cached=$(tree_compiler "$tree")
  [[ $(readlink -f "$cached") == "$file" ]] ||
    fail "$tree: CMakeCache.txt names '$cached', not $file"
  commands=$(grep -o '"command": "[^ ]*' "$tree/compile_commands.json" | cut -d'"' -f4 | sort -u)
  [[ -n $commands && $commands == "$cached" ]] ||
    fail "$tree: compile commands run '${commands//$'\n'/ }', not $cached"
}

# A check with the default compiler, then one asked for another: each
# tree compiles with its own, and the first is left as it was, not built
# again.
tree=$(unset CXX; check_tree)
configure "" "$tree" || fail "configuring $tree with c++ failed"
touch "$tree/built-before"
expect_compiler "$tree" "$default_file"
other_tree=$(CXX=$other check_tree)
configure "$other" "$other_tree" || fail "configuring $other_tree with $other failed"
expect_compiler "$other_tree" "$other"
configure "" "$tree" || fail "configuring $tree with c++ again failed"
expect_compiler "$tree" "$default_file"
[[ -e $tree/built-before ]] || fail "$tree was built afresh with the compiler it had"

# A tree that another compiler configured (by hand, or before the trees
# were the compiler's own) is built afresh with the one asked for.
rm -rf build
CXX=$other cmake -S "$source_dir" -B build -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null ||
  fail "configuring build by hand failed"
touch build/built-before
configure "" build || fail "configuring build with c++ after $other failed"
expect_compiler build "$default_file"
[[ ! -e build/built-before ]] || fail "build kept what $other built"

# A compiler that is not there: one line, the tree left alone.
message=$(CXX=no-such-c++ configure_check_tree "$source_dir" build 2>&1 >/dev/null)
status=$?
((status != 0)) || fail "a missing compiler was not a failure"
[[ $message == "tools/check.sh: no compiler no-such-c++ (CXX) on this system" ]] ||
  fail "a missing compiler said '$message'"
expect_compiler build "$default_file"

finish "check trees: each compiler's tree configured with it"
