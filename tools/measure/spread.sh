#!/usr/bin/env bash
# How much a run's report varies from run to run: RUNS whole runs (8 unless
# given) in the current directory, one line each, then the range of every
# figure over them, and how many transfers a fio job needs to match them.
#
#   bash tools/measure/spread.sh [RUNS]
set -euo pipefail
# shellcheck source=tools/measure/lib.sh
source "$(dirname "$0")/lib.sh"
runs=${1:-8}
measure_count "$runs" "[RUNS]   (a whole number from 1)"
measure_setup
report=$measure_scratch/report
figures=$measure_scratch/figures

for ((i = 1; i <= runs; ++i)); do
  measure_run "$report"
  read -r t r w rs ws < <(measure_figures "$report")
  echo "$t $r $w $rs $ws" >>"$figures"
  printf 'run %d: %d s, %d reads, %d writes, %d MiB moved, %s and %s MB/sec\n' \
    "$i" "$t" "$r" "$w" $((r + w)) "$rs" "$ws"
done

# Ranges, and the spread (largest - smallest) / smallest where it says
# something.
awk -v runs="$runs" '
  function keep(name, v) {
    if (!(name in lo) || v < lo[name]) lo[name] = v
    if (!(name in hi) || v > hi[name]) hi[name] = v
  }
  function range(name, format) {
    return sprintf(format "-" format, lo[name], hi[name])
  }
  function spread(name) {
    return sprintf("(%.1f %%)", 100 * (hi[name] - lo[name]) / lo[name])
  }
  {
    keep("t", $1); keep("r", $2); keep("w", $3); keep("m", $2 + $3)
    keep("rs", $4); keep("ws", $5); keep("share", 100 * $2 / ($2 + $3))
    transfers += ($2 + $3) / 4
    all_reads += $2
  }
  END {
    label = runs (runs == 1 ? " run" : " runs")
    printf "%s: moved %s MiB %s, reads %s %s, writes %s %s\n", label,
      range("m", "%d"), spread("m"), range("r", "%d"), spread("r"),
      range("w", "%d"), spread("w")
    printf "%s: test time %s s, read speed %s MB/sec, write speed %s MB/sec\n",
      label, range("t", "%d"), range("rs", "%.0f"), range("ws", "%.0f")
    printf "%s: %.0f transfers per worker on average, %.1f %% of them reads (%s %% by run)\n",
      label, transfers / runs, 100 * all_reads / (4 * transfers), range("share", "%.1f")
  }' "$figures"
