#!/usr/bin/env bash
# Runs bench/run.sh on a file system of its own, as root:
#   bash bench/loop_volume.sh TYPE [run.sh arguments]
# TYPE is ext4, xfs or btrfs. The volume is a loop device with direct I/O
# (so that the disk under it sees each transfer when it happens, not when
# the page cache writes it back) over a sparse 8 GiB image in build-bench,
# mounted in a mount namespace of this script's own. The mount goes with
# the namespace however the script ends, and the loop device with its last
# holder, the mount or this script; the image is removed on the way out.
# The exit status is the benchmark's.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ $# -lt 1 ]]; then
  echo "usage: bash bench/loop_volume.sh ext4|xfs|btrfs [run.sh arguments]" >&2
  exit 2
fi
type=$1
shift
case $type in
  ext4) force=-F ;;
  xfs | btrfs) force=-f ;;
  *)
    echo "bench/loop_volume.sh: no volume of type $type here" >&2
    exit 2
    ;;
esac
if [[ ${QUILLAVERDIN_LOOP_VOLUME_NAMESPACE:-} != yes ]]; then
  export QUILLAVERDIN_LOOP_VOLUME_NAMESPACE=yes
  exec unshare --mount --propagation private bash "${BASH_SOURCE[0]}" "$type" "$@"
fi

mkdir -p "$root/build-bench"
work="$(mktemp -d "$root/build-bench/loop-volume.XXXXXX")"
cleanup() {
  set +e
  if mountpoint -q "$work/volume"; then umount "$work/volume"; fi
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s 8G "$work/image"
device="$(losetup --find --show --direct-io=on "$work/image")"
# Detached while this script holds it open, the device is only marked to
# clear itself at its last close: it then goes with the script's
# descriptor or with the mount, however the script ends, a kill included.
exec {holder}<>"$device"
losetup -d "$device"
"mkfs.$type" -q "$force" "$device" >/dev/null
mkdir "$work/volume"
mount "$device" "$work/volume"
exec {holder}>&-
echo "bench/loop_volume.sh: $type on $device over $work/image"
status=0
bash "$root/bench/run.sh" --dir "$work/volume" "$@" || status=$?
exit "$status"
