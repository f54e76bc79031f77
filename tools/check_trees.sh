# shellcheck shell=bash
# Sourced by tools/check.sh: which build tree the check uses, and
# configuring it with the compiler the check is asked for, $CXX (c++, the
# system's default, when unset).
#
# Each compiler has trees of its own, so that a check with one compiler
# never rebuilds another's: c++ has build/, build-tsan/ and build-asan/,
# any other build-NAME/, build-NAME-tsan/ and build-NAME-asan/, NAME being
# the compiler's file name (build-clang++/ for CXX=clang++). CMake keeps
# the compiler a tree was first configured with and ignores $CXX after
# that, so a tree whose cached compiler is not the one asked for (the same
# name on another path, an alternative switched since, a tree made by hand)
# is built afresh instead of with the wrong one.

check_compiler() { printf '%s\n' "${CXX:-c++}"; }

# check_tree [KIND]: the tree for the compiler asked for; KIND is tsan or
# asan for the sanitizer builds, none for the ordinary one.
check_tree() {
  local compiler name=build
  compiler=$(check_compiler)
  compiler=$(basename "${compiler%% *}")
  [[ $compiler == c++ ]] || name+=-$compiler
  [[ -z ${1:-} ]] || name+=-$1
  printf '%s\n' "$name"
}

# The compiler CMake keeps in TREE's cache, "" when it has none.
tree_compiler() {
  sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null || true
}

# The file a compiler's path or name leads to, links followed; "" when no
# such program is found.
compiler_file() {
  local path
  path=$(command -v "$1") || return 0
  readlink -f "$path"
}

# configure_check_tree SOURCE TREE CMAKE_OPTIONS...
configure_check_tree() {
  local source=$1 tree=$2 compiler asked cached
  shift 2
  compiler=$(check_compiler)
  asked=$(compiler_file "${compiler%% *}")
  if [[ -z $asked ]]; then
    echo "tools/check.sh: no compiler $compiler (CXX) on this system" >&2
    return 1
  fi
  cached=$(tree_compiler "$tree")
  if [[ -n $cached && $(compiler_file "$cached") != "$asked" ]]; then
    # Objects of both compilers must not meet in one link: the whole tree
    # goes, not just the cache.
    echo "$tree/ was built with $cached, not $compiler: building it afresh"
    rm -rf "$tree"
  fi
  CXX=$compiler cmake -S "$source" -B "$tree" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" >/dev/null
  echo "$tree/: compiler $(tree_compiler "$tree")"
}
