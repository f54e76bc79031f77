#!/usr/bin/env bash
# What the whole check costs: runs `bash tools/check.sh` once, its output in
# a log, then prints its status, its time (and each section's start), and
# what all its processes read and wrote, in GiB: through their read and
# write calls, and at the storage layer. The check uses as many jobs as
# nproc counts; `taskset -c 0-3 bash tools/measure/check_cost.sh` runs it
# with four.
#
#   bash tools/measure/check_cost.sh [LOG]   (LOG: build-check-cost.log)
set -uo pipefail
# shellcheck source=tools/measure/lib.sh
source "$(dirname "$0")/lib.sh"
log=$(realpath -m "${1:-$measure_root/build-check-cost.log}")
io=$(mktemp)
trap 'rm -f "$io"' EXIT

started=$SECONDS
measure_io_of "$io" bash "$measure_root/tools/check.sh" >"$log" 2>&1
status=$?
took=$((SECONDS - started))

gib() { awk -v key="$1:" '$1 == key {printf "%.1f", $2 / 1073741824}' "$io"; }
echo "tools/check.sh: exit $status after $took s with $(nproc) jobs (log: $log)"
# Each section's name up to its first parenthesis or colon.
echo "sections started at: $(sed -n 's/^=== \(.*\) (\([0-9]*s\))$/\2 \1/p' "$log" |
  sed 's/ (.*//; s/:.*//' | paste -sd ';' | sed 's/;/; /g')"
echo "read and write calls: $(gib rchar) GiB read, $(gib wchar) GiB written"
echo "storage: $(gib read_bytes) GiB read, $(gib write_bytes) GiB written" \
  "($(gib cancelled_write_bytes) GiB of the writes cancelled before they reached it)"
exit "$status"
