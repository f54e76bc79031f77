#!/usr/bin/env bash
# What a whole run costs the machine: RUNS runs (1 unless given) in the
# current directory, each with its wall time, its peak resident memory
# (GNU time, package "time"), the bytes its read and write calls moved and
# the bytes that reached the storage layer (/proc/PID/io), in MiB.
#
#   bash tools/measure/run_cost.sh [RUNS]
set -euo pipefail
# shellcheck source=tools/measure/lib.sh
source "$(dirname "$0")/lib.sh"
runs=${1:-1}
measure_count "$runs" "[RUNS]   (a whole number from 1)"
gnu_time=/usr/bin/time
if ! "$gnu_time" -f %M true >/dev/null 2>&1; then
  echo "$0: needs GNU time at $gnu_time (Debian package time)" >&2
  exit 1
fi
measure_setup
report=$measure_scratch/report
timing=$measure_scratch/timing
io=$measure_scratch/io

for ((i = 1; i <= runs; ++i)); do
  measure_run "$report" measure_io_of "$io" "$gnu_time" -f '%e %M' -o "$timing"
  read -r seconds peak_kib <"$timing"
  read -r _ reads writes _ < <(measure_figures "$report")
  printf 'run %d: %s s, peak RSS %.1f MiB; calls read %s MiB and wrote %s MiB; storage read %s MiB, wrote %s MiB; report: %d reads, %d writes\n' \
    "$i" "$seconds" "$(echo "$peak_kib" | awk '{print $1 / 1024}')" \
    "$(measure_io_mib rchar "$io")" "$(measure_io_mib wchar "$io")" \
    "$(measure_io_mib read_bytes "$io")" "$(measure_io_mib write_bytes "$io")" \
    "$reads" "$writes"
done
