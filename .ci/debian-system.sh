#!/usr/bin/env bash
# Runs a command in a fresh minimal Debian system (base packages and sudo,
# made by mmdebstrap from the archive it and apt know), on a fresh clone of
# this repository (its committed state), as root, in the clone:
#
#   .ci/debian-system.sh SUITE COMMAND
#
# CI=true and QUILLAVERDIN_CHECK_LEAVE_OUT (see tools/check.sh) are passed
# into the system; nothing else of this environment is. The command runs
# with -e and pipefail: a step that fails, in front of a pipe too, ends it.
#
# The system lives in a directory under /var/tmp (on disk: the tests time
# real transfers) and is removed afterwards. /dev, /proc and /sys are the
# host's, mounted in a mount namespace of its own, so nothing stays mounted
# when the command ends, however it ends.
set -euo pipefail
suite=$1
command=$2
repo=$(cd "$(dirname "$0")/.." && pwd)

root=$(mktemp -d "/var/tmp/quillaverdin-$suite.XXXXXX")
cleanup() { rm -rf --one-file-system "$root"; }
trap cleanup EXIT

# dpkg without its fsync calls: the system is thrown away afterwards, and on
# a busy disk they make installing the prerequisites take minutes. The
# development suites' Release files may be older than their Valid-Until (a
# mirror that is not refreshed daily). Both settings stay in the system, for
# the dpkg and apt calls made inside it.
options=(--dpkgopt=force-unsafe-io)
case $suite in
  testing | unstable | sid) options+=(--aptopt='Acquire::Check-Valid-Until "false"') ;;
esac
mmdebstrap --quiet --variant=minbase --include=sudo "${options[@]}" "$suite" "$root"
git clone --quiet "$repo" "$root/root/quillaverdin"
cp /etc/resolv.conf "$root/etc/resolv.conf"

unshare --mount --propagation private -- bash -euc '
  root=$1
  command=$2
  # The system root as a mount point of its own, as it is on a real system:
  # tests that make their mounts private start from "/".
  mount --bind "$root" "$root"
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb CI=true LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    QUILLAVERDIN_CHECK_LEAVE_OUT="$3" \
    bash -euo pipefail -c "cd /root/quillaverdin && $command" </dev/null
' debian-system "$root" "$command" "${QUILLAVERDIN_CHECK_LEAVE_OUT:-}"
