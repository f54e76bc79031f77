# shellcheck shell=bash
# Sourced by the tests that are shell scripts, which take the source tree
# and the build tree: failures counted and said one a line, a scratch
# directory that goes however the test ends, and the test's end.

# test_trees "$@": sets source_dir and build_dir, or exits with the usage.
test_trees() {
  if [[ $# -ne 2 ]]; then
    echo "usage: $0 SOURCE_DIR BUILD_DIR" >&2
    exit 2
  fi
  # shellcheck disable=SC2034 # the sourcing test's
  source_dir=$(realpath "$1")
  build_dir=$(realpath "$2")
}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# scratch_directory NAME: makes $work, a new directory below the build
# tree removed when the test exits; exits the test when it cannot.
scratch_directory() {
  work=$(mktemp -d "$build_dir/$1.XXXXXX") || exit 1
  trap 'rm -rf "$work"' EXIT
}

# finish WHAT: exits 1 after any failure, else says WHAT and exits 0.
finish() {
  if ((failures)); then
    echo "$failures failures" >&2
    exit 1
  fi
  echo "$1"
  exit 0
}
