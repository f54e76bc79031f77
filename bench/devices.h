// Every block device under a directory, down to the disks, and their
// counters. The benchmarks count device requests on the file system's own
// devices, and leave out an alternation in which any device below moved
// more than the arms' own data: traffic on the disk under a loop volume
// slows the volume as much as traffic on the volume itself.
#ifndef QUILLAVERDIN_BENCH_DEVICES_H
#define QUILLAVERDIN_BENCH_DEVICES_H

#include <cstdint>
#include <string>
#include <vector>

struct Device {
  std::string name;  // as in /proc/diskstats, e.g. "vda"
  unsigned major;
  unsigned minor;
  std::string sys;  // its directory in /sys, links resolved
  // How it lies under the directory, for the header: "the file system's
  // own", "whole disk of vda1", "under dm-0", "holds the backing file of
  // loop0".
  std::string relation;
  bool own;  // one the file system itself lies on
};

struct Volume {
  // The file system's own devices first, then those below them, each once.
  std::vector<Device> devices;
  std::string error;  // why the devices could not be found; "" when they were
};

// Finds the devices from path's file system down: a device's partitions to
// their whole disk, device-mapper and md devices to their slaves, a loop
// device to the devices under its backing file; btrfs (whose files carry
// an anonymous device number) to its devices in /sys/fs/btrfs, overlayfs
// to those under its upper directory. Below a loop device, a backing file
// in memory or on a network has no device to watch; for path itself that
// is an error.
Volume volume_of(const std::string& path);

// The directory of a device's queue limits in /sys (a partition's are its
// disk's).
std::string queue_of(const Device& device);

struct DiskCounters {
  std::uint64_t reads;    // reads completed
  std::uint64_t writes;   // writes completed
  std::uint64_t sectors;  // 512-byte sectors read plus written
};
// One reading per device of the volume, in its order; zeros for a device
// that /proc/diskstats does not list.
using Counters = std::vector<DiskCounters>;
Counters read_counters(const Volume& volume);
// Requests completed on the file system's own devices between two readings.
double own_requests_between(const Volume& volume, const Counters& before,
                            const Counters& after);
// MiB moved by the busiest device between two readings.
double busiest_mib_between(const Counters& before, const Counters& after);

#endif  // QUILLAVERDIN_BENCH_DEVICES_H
