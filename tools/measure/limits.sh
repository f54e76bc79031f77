#!/usr/bin/env bash
# Where a limit stops the program before it can say why, or ends it without
# a word: TRIES starts (20 unless given) under each limit, each in a
# directory of its own below the current directory and with a file-size
# limit of 0, so that a start the limit lets through ends at its first
# scratch write instead of making a run. Each line counts how the starts
# ended: by exit status (127: the loader could not start the program) or
# by signal (SIGABRT, SIGKILL, SIGSEGV), and for those that printed, by
# their first line.
#   - the stack (ulimit -s), 8 to 32 KiB, with no environment and with
#     this one, then 112 to 132 KiB with 110 KiB more;
#   - the address space (ulimit -v), 5000 to 6000 KiB;
#   - open files (ulimit -n), 3 and 4;
#   - memory, as root where the kernel has a memory controller: a cgroup of
#     its own (v2, or v1's), 8 to 20 MiB.
#
#   bash tools/measure/limits.sh [TRIES]
set -uo pipefail
# shellcheck source=tools/measure/lib.sh
source "$(dirname "$0")/lib.sh"
tries=${1:-20}
measure_count "$tries" "[TRIES]   (a whole number from 1)"
measure_setup

# How one start ended, in a few words, from its status and what it wrote
# (the loader writes to standard error, the program to standard output).
ending() {
  local status=$1 first
  if ((status > 128)); then
    kill -l $((status - 128)) | sed 's/^/SIG/'
  else
    first=$(head -n 1 <<<"$2" | tr -d '\r' | sed 's/^[^ ]*quillaverdin: //')
    echo "exit $status: ${first:0:100}"
  fi
}

# tally LABEL COMMAND...: TRIES starts of COMMAND (which starts the program
# as ./quillaverdin), counted by how they ended.
tally() {
  local label=$1 dir status i out
  shift
  for ((i = 0; i < tries; ++i)); do
    dir=$(mktemp -d "$measure_scratch/try.XXXXXX") || exit 1
    ln -s "$measure_binary" "$dir/quillaverdin"
    # Through a pipe: the file-size limit holds for every file it writes.
    status=0
    out=$(cd "$dir" && ulimit -f 0 && exec "$@" 2>&1) || status=$?
    ending "$status" "$out"
    rm -rf "$dir"
  done | sort | uniq -c | sed 's/^ *\([0-9]*\) /\1 /' |
    paste -sd ';' | sed "s/;/; /g; s|^|$label: |"
}

for kib in 8 12 16 20 24 28 32; do
  tally "stack $kib KiB, no environment" env -i bash -c "ulimit -s $kib; exec ./quillaverdin"
  tally "stack $kib KiB, this environment" bash -c "ulimit -s $kib; exec ./quillaverdin"
done
fill=$(head -c $((110 * 1024)) /dev/zero | tr '\0' x)
for kib in 112 116 120 124 128 132; do
  tally "stack $kib KiB, 110 KiB more environment" \
    env FILL="$fill" bash -c "ulimit -s $kib; exec ./quillaverdin"
done
for kib in 5000 5500 5600 5650 5700 6000; do
  tally "address space $kib KiB" bash -c "ulimit -v $kib; exec ./quillaverdin"
done
for files in 3 4; do
  tally "open files $files" bash -c "ulimit -n $files; exec ./quillaverdin"
done

# A memory cgroup of our own below this shell's, its limit set before the
# program joins it: v2's memory.max, or v1's memory.limit_in_bytes (and the
# same for memory and swap, where the kernel counts swap).
memory_cgroup() {
  local v2 v1
  v2=/sys/fs/cgroup$(sed -n 's/^0:://p' /proc/self/cgroup)
  v1=$(sed -n 's/^[0-9]*:memory://p' /proc/self/cgroup)
  if [[ -w $v2 && -f $v2/memory.max ]] ||
     grep -qw memory "$v2/cgroup.subtree_control" 2>/dev/null; then
    cgroup=$(mktemp -d "$v2/quillaverdin-limits.XXXXXX") &&
      echo $(($1 * 1048576)) >"$cgroup/memory.max"
  elif [[ -n $v1 && -w /sys/fs/cgroup/memory$v1 ]]; then
    cgroup=$(mktemp -d "/sys/fs/cgroup/memory$v1/quillaverdin-limits.XXXXXX") &&
      echo $(($1 * 1048576)) >"$cgroup/memory.limit_in_bytes" &&
      { echo $(($1 * 1048576)) >"$cgroup/memory.memsw.limit_in_bytes"; } 2>/dev/null
    true
  else
    return 1
  fi
}
if ((EUID != 0)); then
  echo "memory: not measured (needs root, for a cgroup of its own)"
else
  for mib in 8 12 15 16 17 20; do
    if ! memory_cgroup "$mib"; then
      echo "memory: not measured (no memory cgroup this shell may make below its own)"
      break
    fi
    # shellcheck disable=SC2016 # for the inner shell to expand
    tally "memory $mib MiB" sh -c 'echo $$ >"$1/cgroup.procs" && exec ./quillaverdin' sh "$cgroup"
    rmdir "$cgroup"
  done
fi
