#!/usr/bin/env bash
# The order in which a whole run's sorts reach their files, from a trace of
# every pread64 and pwrite64 (strace, package strace): for each worker's
# transfer after its first, where it went from the one before. A worker's
# first 256 writes are its untimed fill, left out. Also counts every call
# that would flush, which a run should never make.
#
#   bash tools/measure/trace_pattern.sh
set -euo pipefail
# shellcheck source=tools/measure/lib.sh
source "$(dirname "$0")/lib.sh"
if ! command -v strace >/dev/null; then
  echo "$0: needs strace (Debian package strace)" >&2
  exit 1
fi
measure_setup
report=$measure_scratch/report
trace=$measure_scratch/trace

# -ff: a file per thread, so that no call is split by another thread's;
# -s 0: no data, only the calls' descriptors, sizes and offsets.
measure_run "$report" strace -ff -qq -s 0 -o "$trace" \
  -e trace=pread64,pwrite64,fsync,fdatasync,sync_file_range,syncfs,sync,msync
read -r _ reads writes _ < <(measure_figures "$report")

awk -v reads="$reads" -v writes="$writes" '
  function percent(n) { return sprintf("%.1f %%", 100 * n / moves) }
  $1 ~ /^(fsync|fdatasync|sync_file_range|syncfs|sync|msync)\(/ { ++flushes; next }
  $1 ~ /^p(read|write)64\(/ && $NF == 1048576 {
    worker = FILENAME
    if ($1 ~ /^pwrite64/ && fill[worker] < 256) { ++fill[worker]; ++fills; next }
    offset = $(NF - 2)
    sub(/\)$/, "", offset)
    block = offset / 1048576
    ++transfers
    if (worker in last) {
      step = block - last[worker]
      ++moves
      if (step == 1) ++next_block
      else if (step == 0) ++same_block
      else {
        if (step < 0) ++back; else ++forward
        if (step >= -8 && step <= 8) ++short_jumps
      }
    }
    last[worker] = block
  }
  END {
    printf "traced: %d fill writes, %d sort transfers (the report counted %d)\n",
      fills, transfers, reads + writes
    printf "from the transfer before: next block %s, same block %s, back %s, forward past the next %s\n",
      percent(next_block), percent(same_block), percent(back), percent(forward)
    printf "jumps back or forward of 8 blocks or fewer: %.1f %% of them\n",
      100 * short_jumps / (back + forward)
    printf "flushing calls (fsync, fdatasync, sync_file_range, syncfs, sync, msync): %d\n",
      flushes
  }' "$trace".*
