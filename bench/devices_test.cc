// The devices the benchmark watches under a directory, on volumes of the
// test's own: loop devices over sparse images in the build tree, with
// ext4, btrfs on one and on two devices, ext4 on a partition, and an
// overlay. Each list must run from the file system's own devices down to
// the disk that holds the images, and traffic on that disk must show in
// the volume's counters.
//
// Everything is mounted in a mount namespace of the test's own.
#include <fcntl.h>
#include <linux/blkpg.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devices.h"
#include "support/missing.h"
#include "support/subprocess.h"
#include "support/scratch_volumes.h"
#include "support/volumes.h"

namespace {

constexpr long long kMiB = 1048576;
// Room enough for btrfs's smallest file system.
constexpr long long kImageBytes = 256 * kMiB;

std::vector<std::string> names_of(const Volume& volume) {
  std::vector<std::string> names;
  for (const Device& device : volume.devices) names.push_back(device.name);
  return names;
}

std::vector<std::string> own_names_of(const Volume& volume) {
  std::vector<std::string> names;
  for (const Device& device : volume.devices) {
    if (device.own) names.push_back(device.name);
  }
  return names;
}

// "/dev/loop3" -> "loop3".
std::string base_name(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

class VolumeDevices : public support::ScratchVolumes {
 protected:
  void SetUp() override {
    support::ScratchVolumes::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // What lies under the images: the end of every list below.
    const Volume images = volume_of(dir_);
    if (!images.error.empty()) {
      GTEST_SKIP() << "the build tree has no disk to watch: " << images.error;
    }
    below_ = names_of(images);
  }

  // A loop device over a new image; "" (and the test skipped by the
  // caller) when there is none to be had.
  std::string loop_device(std::string* why) {
    std::string device;
    *why = ScratchVolumes::loop_device("image" + std::to_string(images_++),
                                       kImageBytes, 512, &device);
    return device;
  }

  // Mounts source on a new directory below the scratch directory.
  std::string mount(const std::string& name, const std::string& source,
                    const std::string& type, const std::string& options,
                    std::string* point) {
    return mount_source(name, source, type, 0,
                        options.empty() ? nullptr : options.c_str(), point);
  }

  // An ext4 volume on a loop device, mounted; "" or why not.
  std::string ext4_volume(std::string* device, std::string* point) {
    return loop_volume("ext4", {kImageBytes, 512, "mkfs.ext4", {"-q", "-F"},
                                "ext4"},
                       point, device);
  }

  // The expected list: the given devices, then those under the images.
  std::vector<std::string> then_below(std::vector<std::string> names) const {
    names.insert(names.end(), below_.begin(), below_.end());
    return names;
  }

  std::vector<std::string> below_;
  int images_ = 0;
};

TEST_F(VolumeDevices, LoopVolumeReachesTheDiskUnderItsImage) {
  std::string device;
  std::string point;
  const std::string why = ext4_volume(&device, &point);
  if (!why.empty()) return support::skip_for_missing(why);

  const Volume volume = volume_of(point);
  EXPECT_EQ(volume.error, "");
  EXPECT_EQ(names_of(volume), then_below({base_name(device)}));
  EXPECT_EQ(own_names_of(volume), std::vector<std::string>{base_name(device)});
}

TEST_F(VolumeDevices, BtrfsIsFoundThroughItsDevices) {
  std::string device;
  std::string point;
  const std::string why = loop_volume(
      "btrfs", {kImageBytes, 512, "mkfs.btrfs", {"-q", "-f"}, "btrfs"}, &point,
      &device);
  if (!why.empty()) return support::skip_for_missing(why);
  // A subvolume has an anonymous device number of its own.
  const std::string subvolume = point + "/subvolume";
  if (support::run_tool({support::find_program("btrfs"), "-q", "subvolume",
                         "create", subvolume})) {
    const Volume inner = volume_of(subvolume);
    EXPECT_EQ(inner.error, "");
    EXPECT_EQ(names_of(inner), then_below({base_name(device)}));
  }

  const Volume volume = volume_of(point);
  EXPECT_EQ(volume.error, "");
  EXPECT_EQ(names_of(volume), then_below({base_name(device)}));
}

TEST_F(VolumeDevices, BtrfsOnTwoDevicesWatchesBoth) {
  std::string why;
  const std::string first = loop_device(&why);
  if (!why.empty()) return support::skip_for_missing(why);
  const std::string second = loop_device(&why);
  if (!why.empty()) return support::skip_for_missing(why);
  why = make_file_system("mkfs.btrfs",
                         {"-q", "-f", "-d", "single", "-m", "single", first,
                          second});
  if (!why.empty()) return support::skip_for_missing(why);
  std::string point;
  why = mount("btrfs", first, "btrfs", "device=" + first + ",device=" + second,
              &point);
  if (!why.empty()) return support::skip_for_missing(why);

  const Volume volume = volume_of(point);
  EXPECT_EQ(volume.error, "");
  // Both are the file system's own, in their names' order.
  std::vector<std::string> own = {base_name(first), base_name(second)};
  std::sort(own.begin(), own.end());
  EXPECT_EQ(names_of(volume), then_below(own));
  EXPECT_EQ(own_names_of(volume), own);
}

TEST_F(VolumeDevices, PartitionLeadsToItsWholeDisk) {
  std::string why;
  const std::string device = loop_device(&why);
  if (!why.empty()) return support::skip_for_missing(why);
  // One partition from 1 MiB to the end, added as a partitioning tool
  // adds it (the kernel may have no partition table parsers of its own):
  // a loop device takes partitions once it is told to scan for them.
  const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  loop_info64 info{};
  blkpg_partition part{};
  part.start = kMiB;
  part.length = kImageBytes - kMiB;
  part.pno = 1;
  blkpg_ioctl_arg request{BLKPG_ADD_PARTITION, 0, sizeof part, &part};
  const bool added = ioctl(fd, LOOP_GET_STATUS64, &info) == 0 &&
                     ((info.lo_flags |= LO_FLAGS_PARTSCAN),
                      ioctl(fd, LOOP_SET_STATUS64, &info) == 0) &&
                     ioctl(fd, BLKPG, &request) == 0;
  const int error = errno;
  close(fd);
  ASSERT_TRUE(added) << std::strerror(error);
  const std::string partition = device + "p1";
  why = make_file_system("mkfs.ext4", {"-q", "-F", partition});
  if (!why.empty()) return support::skip_for_missing(why);
  std::string point;
  why = mount("partition", partition, "ext4", "", &point);
  if (!why.empty()) return support::skip_for_missing(why);

  const Volume volume = volume_of(point);
  EXPECT_EQ(volume.error, "");
  EXPECT_EQ(names_of(volume),
            then_below({base_name(partition), base_name(device)}));
  EXPECT_EQ(own_names_of(volume),
            std::vector<std::string>{base_name(partition)});
}

TEST_F(VolumeDevices, OverlayLeadsToItsUpperLayer) {
  std::string device;
  std::string point;
  std::string why = ext4_volume(&device, &point);
  if (!why.empty()) return support::skip_for_missing(why);
  // The lower layer on the build volume, the upper one on the loop
  // volume: new files go to the upper one.
  const std::string lower = dir_ + "/lower";
  // A blank in its name shows escaped in the mount table.
  const std::string upper = point + "/upper layer";
  const std::string work = point + "/work";
  for (const std::string& layer : {lower, upper, work}) {
    ASSERT_EQ(mkdir(layer.c_str(), 0755), 0) << std::strerror(errno);
  }
  std::string overlay;
  why = mount("overlay", "overlay", "overlay",
              "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work,
              &overlay);
  if (!why.empty()) return support::skip_for_missing(why);

  const Volume volume = volume_of(overlay);
  EXPECT_EQ(volume.error, "");
  EXPECT_EQ(names_of(volume), then_below({base_name(device)}));
}

TEST_F(VolumeDevices, TrafficOnTheDiskUnderALoopVolumeShows) {
  std::string device;
  std::string point;
  const std::string why = ext4_volume(&device, &point);
  if (!why.empty()) return support::skip_for_missing(why);
  const Volume volume = volume_of(point);
  ASSERT_EQ(volume.error, "");

  // 64 MiB written beside the image, on the disk under the volume and not
  // on the volume, straight to the device.
  constexpr std::size_t kBytes = 64 * kMiB;
  void* data = nullptr;
  ASSERT_EQ(posix_memalign(&data, 4096, kBytes), 0);
  std::memset(data, 0x5a, kBytes);
  const std::string path = dir_ + "/beside";
  const Counters before = read_counters(volume);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_DIRECT | O_CLOEXEC,
                      0600);
  const bool written =
      fd >= 0 && write(fd, data, kBytes) == static_cast<ssize_t>(kBytes) &&
      fsync(fd) == 0;
  const int error = errno;
  const Counters after = read_counters(volume);
  if (fd >= 0) close(fd);
  unlink(path.c_str());
  std::free(data);
  ASSERT_TRUE(written) << path << ": " << std::strerror(error);

  EXPECT_GE(busiest_mib_between(before, after), 64.0);
}

}  // namespace
