# shellcheck shell=bash
# Sourced by .ci/matrix.sh and .ci/windows.sh: what ctest counted in a log,
# read from its summary lines ("100% tests passed, 0 tests failed out of
# 112").

# "112/112, 48/48": the tests passed out of those run, per ctest run in
# the log, in order.
ctest_passed() {
  grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$1" |
    awk '{total = $NF; failed = $4; printf "%s%d/%d", sep, total - failed, total; sep = ", "}'
}

# ", 14 skipped" when tests in the log skipped, else nothing: ctest counts
# a skipped test as passed.
ctest_skipped() {
  local skipped
  skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$1")
  ((skipped == 0)) || printf ', %d skipped' "$skipped"
}
