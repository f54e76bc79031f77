# shellcheck shell=bash
# Sourced by the measuring scripts: the program they measure and the
# directories its runs use. Every run happens in a directory of its own
# below the current directory, on the volume being measured, and that
# directory is gone when the script ends, however it ends short of SIGKILL.

measure_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Sets measure_binary to the program, $QUILLAVERDIN or the tree's own
# build/quillaverdin, and makes the scratch directory measure_scratch in
# the current directory; it is removed at exit, on Ctrl-C and on SIGTERM.
measure_setup() {
  measure_binary=${QUILLAVERDIN:-$measure_root/build/quillaverdin}
  if [[ ! -x $measure_binary ]]; then
    echo "$0: no program at $measure_binary: build it (see README.md) or set QUILLAVERDIN" >&2
    exit 1
  fi
  measure_binary=$(realpath "$measure_binary")
  measure_scratch=$(mktemp -d "$PWD/quillaverdin-measure.XXXXXX") || exit 1
  trap 'rm -rf "$measure_scratch"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# Checks that $1 is a whole number from 1, or exits with the usage line $2.
measure_count() {
  if [[ ! $1 =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 $2" >&2
    exit 2
  fi
}

# One whole run, in a fresh directory below the scratch directory, with any
# words before the program ($2..., a wrapper such as strace); its report, as
# plain lines, goes to the file $1. Exits, showing the report, unless the run
# was clean.
measure_run() {
  local report=$1 dir status=0
  shift
  dir=$(mktemp -d "$measure_scratch/run.XXXXXX") || exit 1
  (cd "$dir" && "$@" "$measure_binary") >"$report.raw" || status=$?
  tr -d '\r' <"$report.raw" >"$report"
  rm -rf "$dir" "$report.raw"
  if ((status != 0)); then
    echo "$0: the run exited with $status:" >&2
    cat "$report" >&2
    exit 1
  fi
}

# The figures of the report in the file $1: "test_s reads writes
# read_speed write_speed".
measure_figures() {
  awk '/^Test time:/ {t = $3} /^Blocks read:/ {r = $3 + 0}
       /^Blocks written:/ {w = $3 + 0} /^Av. read speed:/ {rs = $4}
       /^Av. write speed:/ {ws = $4}
       END {print t, r, w, rs, ws}' "$1"
}

# Runs the command $2... and writes to the file $1 the I/O counts
# (/proc/PID/io) of it and of every process it waited for: Linux adds a
# reaped child's counts to its parent's. The command's status is returned.
measure_io_of() {
  MEASURE_IO_FILE=$1 bash -c \
    '"$@"; status=$?; cat "/proc/$$/io" >"$MEASURE_IO_FILE"; exit "$status"' \
    measure_io_of "${@:2}"
}

# A counter ("rchar", "write_bytes", ...) from a file measure_io_of wrote,
# in MiB.
measure_io_mib() {
  awk -v key="$1:" '$1 == key {printf "%.0f", $2 / 1048576}' "$2"
}
