#!/usr/bin/env bash
# Sets a whole run beside the fio job that does the same work: one run in
# the current directory, then fio (package fio) with four jobs of 1 MiB
# direct synchronous transfers at random block offsets in a 256 MiB file
# each, as many transfers per job and the same share of reads as that run
# made. Prints the figures that compare: the run's per-transfer speeds
# beside 4 MiB / fio's mean completion latency, and the run's counts over
# its test time beside fio's bandwidth.
#
# fio's buffers lie in ordinary pages unless huge pages are reserved. With
# --huge (as root) the job runs once more with its buffers in huge pages:
# it reserves 16 more (vm.nr_hugepages) and gives them back afterwards.
#
#   bash tools/measure/fio_compare.sh [--huge]
set -euo pipefail
# shellcheck source=tools/measure/lib.sh
source "$(dirname "$0")/lib.sh"
huge=0
case "${1:-}" in
  "") ;;
  --huge) huge=1 ;;
  *) echo "usage: $0 [--huge]" >&2; exit 2 ;;
esac
if ! command -v fio >/dev/null; then
  echo "$0: needs fio (Debian package fio)" >&2
  exit 1
fi
if ((huge)) && ((EUID != 0)); then
  echo "$0: --huge reserves huge pages, which needs root" >&2
  exit 1
fi
measure_setup
report=$measure_scratch/report

measure_run "$report"
read -r t reads writes read_speed write_speed < <(measure_figures "$report")
per_job=$(((reads + writes) / 4))
read_share=$(((100 * reads + (reads + writes) / 2) / (reads + writes)))
echo "program: per transfer $read_speed MB/sec read, $write_speed MB/sec write;" \
  "over the test time ($t s) $((reads / t)) MiB/s read, $((writes / t)) MiB/s written"

# Terse output, version 3: read bandwidth (KiB/s) and mean completion
# latency (us) are fields 7 and 16, the write ones 48 and 57.
fio_job() {
  local what=$1 dir
  shift
  dir=$(mktemp -d "$measure_scratch/fio.XXXXXX")
  fio --name=quillaverdin-like --directory="$dir" --ioengine=psync --direct=1 \
    --bs=1M --size=256M --io_size="${per_job}M" --numjobs=4 --rw=randrw \
    --rwmixread="$read_share" --unlink=1 --group_reporting \
    --output-format=terse "$@" >"$measure_scratch/fio.terse"
  rm -rf "$dir"
  awk -F';' -v what="$what" -v per_job="$per_job" -v share="$read_share" '
    $1 == 3 {
      printf "fio, %s (%dM per job, %d %% reads): 4 MiB / mean clat %.1f us = %.0f MiB/s read, %.1f us = %.0f MiB/s write; bandwidth %.0f MiB/s read, %.0f MiB/s written\n",
        what, per_job, share, $16, 4e6 / $16, $57, 4e6 / $57,
        $7 / 1024, $48 / 1024
    }' "$measure_scratch/fio.terse"
}

fio_job "ordinary pages"
if ((huge)); then
  reserved=$(sysctl -n vm.nr_hugepages)
  trap 'sysctl -q -w vm.nr_hugepages="$reserved"; rm -rf "$measure_scratch"' EXIT
  sysctl -q -w vm.nr_hugepages=$((reserved + 16))
  fio_job "huge pages" --iomem=shmhuge
else
  echo "fio, huge pages: not run (--huge, as root, runs it)"
fi
