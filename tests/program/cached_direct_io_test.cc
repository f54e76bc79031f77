// A file system that takes O_DIRECT opens and serves the file from the page
// cache all the same: ext4 mounted with data=journal, on a loop device. The
// kernel says so (statx reports a direct I/O memory alignment of 0), and the
// run must then say that the file system does not support unbuffered I/O,
// as where the open itself is refused, instead of measuring the cache.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "statx_fields.h"
#include "support/missing.h"
#include "support/run_output.h"
#include "support/subprocess.h"
#include "support/volumes.h"

namespace {

// A run that the check misses measures the whole sort, on a loop device.
constexpr double kRunLimitSeconds = 900;
constexpr long long kImageBytes = 1200LL * 1048576;

// The direct I/O memory alignment the kernel reports for a new file in dir,
// or -1 where it reports none or its report does not reach this process
// (qemu-user 7.2 passes the mask bits on and leaves the fields zero).
long long reported_memory_alignment(const std::string& dir) {
  const std::string probe = dir + "/alignment-probe";
  const int fd = open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    ADD_FAILURE() << probe << ": " << std::strerror(errno);
    return -1;
  }
  constexpr unsigned int kAsked =
      platform::kStatxDirectIoAlign | platform::kStatxMountId;
  struct statx status {};
  const bool reported =
      statx(fd, "", AT_EMPTY_PATH, kAsked, &status) == 0 &&
      (status.stx_mask & kAsked) == kAsked &&
      platform::statx_field<std::uint64_t>(status,
                                           platform::kStatxMountIdAt) != 0;
  close(fd);
  unlink(probe.c_str());
  return reported ? platform::statx_field<std::uint32_t>(
                        status, platform::kStatxDirectIoMemoryAlignAt)
                  : -1;
}

class CachedDirectIo : public testing::Test {
 protected:
  void SetUp() override {
    static const std::string why_not_private = support::use_private_mounts();
    if (!why_not_private.empty()) {
      return support::skip_for_missing(why_not_private);
    }
    dir_ = support::make_scratch_dir("cached-direct-io");
    ASSERT_FALSE(dir_.empty());
    mount_point_ = dir_ + "/volume";
    ASSERT_EQ(mkdir(mount_point_.c_str(), 0755), 0) << std::strerror(errno);
  }

  void TearDown() override {
    if (mounted_) support::unmount(mount_point_);
    support::detach_loop_device(device_);
    support::remove_tree(dir_);
  }

  std::string dir_;
  std::string mount_point_;
  std::string device_;
  bool mounted_ = false;
};

TEST_F(CachedDirectIo, Ext4WithJournalledDataIsRefused) {
  const std::string mkfs = support::find_program("mkfs.ext4");
  if (mkfs.empty()) {
    return support::skip_for_missing("mkfs.ext4 is not installed (e2fsprogs)");
  }
  const std::string why =
      support::attach_loop_device(dir_ + "/image", kImageBytes, 512, &device_);
  if (!why.empty()) return support::skip_for_missing(why);
  ASSERT_TRUE(support::run_tool({mkfs, "-q", "-F", "-m", "0", device_}));
  const std::string not_mounted =
      support::mount_on(mount_point_, device_, "ext4", 0, "data=journal");
  if (!not_mounted.empty()) return support::skip_for_missing(not_mounted);
  mounted_ = true;
  const long long alignment = reported_memory_alignment(mount_point_);
  if (alignment < 0) {
    GTEST_SKIP() << "no direct I/O alignment report reaches this process "
                    "(Linux 6.1 and later give one; qemu-user 7.2 loses "
                    "it), so nothing can say that direct I/O is not really "
                    "there";
  }
  if (alignment > 0) {
    GTEST_SKIP() << "this kernel gives ext4 with data=journal real direct "
                    "I/O (memory alignment " << alignment << ")";
  }
  const std::string run = mount_point_ + "/run";
  ASSERT_EQ(mkdir(run.c_str(), 0755), 0) << std::strerror(errno);

  support::Launch launch;
  launch.directory = run;
  const support::Outcome outcome = support::run(launch, kRunLimitSeconds);

  std::cout << support::describe(outcome) << " after " << outcome.seconds
            << " s\n";
  ASSERT_FALSE(outcome.timed_out);
  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output.substr(0, 4096);
  EXPECT_EQ(
      support::expect_aborted_run(
          outcome.output,
          "The file system does not support unbuffered (direct) I/O")
          .panics,
      4)
      << outcome.output;
  EXPECT_EQ(support::list_dir(run), std::vector<std::string>{});
}

}  // namespace
