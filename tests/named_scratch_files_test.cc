// The real binary on a file system without nameless files: bindfs (FUSE)
// over a directory of the build volume. Each scratch file is created under
// its name and the name removed at once; no failure after the create may
// leave the name behind in the directory beneath.
//
// bindfs runs in a mount namespace of the test's own, so its mount is
// seen only here and goes when the test process ends, however it ends.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "support/run_output.h"
#include "support/subprocess.h"
#include "support/volumes.h"

namespace {

// Over FUSE a worker that does get its file fills all 256 MiB of it first.
constexpr double kRunLimitSeconds = 300;
constexpr double kMountLimitSeconds = 30;

bool is_mount_point(const std::string& dir) {
  struct stat inner {};
  struct stat outer {};
  return stat(dir.c_str(), &inner) == 0 &&
         stat((dir + "/..").c_str(), &outer) == 0 &&
         inner.st_dev != outer.st_dev;
}

class NamedScratchFiles : public testing::Test {
 protected:
  void SetUp() override {
    static const std::string why_not_private = support::use_private_mounts();
    if (!why_not_private.empty()) GTEST_SKIP() << why_not_private;
    const std::string bindfs = support::find_program("bindfs");
    if (bindfs.empty()) GTEST_SKIP() << "bindfs is not installed (bindfs)";
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      GTEST_SKIP() << "no /dev/fuse here: " << std::strerror(errno);
    }
    dir_ = support::make_scratch_dir("named");
    ASSERT_FALSE(dir_.empty());
    beneath_ = dir_ + "/beneath";
    mount_point_ = dir_ + "/bindfs";
    ASSERT_EQ(mkdir(beneath_.c_str(), 0755), 0) << std::strerror(errno);
    ASSERT_EQ(mkdir(mount_point_.c_str(), 0755), 0) << std::strerror(errno);

    support::Launch daemon;
    daemon.binary = bindfs;
    daemon.for_target = false;
    daemon.arguments = {"-f", beneath_, mount_point_};
    bindfs_ = support::spawn(daemon);
    ASSERT_GT(bindfs_.pid, 0);
    const double deadline = support::monotonic_seconds() + kMountLimitSeconds;
    while (!is_mount_point(mount_point_) &&
           support::monotonic_seconds() < deadline) {
      usleep(10000);
    }
    ASSERT_TRUE(is_mount_point(mount_point_)) << "bindfs never mounted";
    mounted_ = true;
  }

  void TearDown() override {
    if (mounted_) support::unmount(mount_point_);
    if (bindfs_.pid > 0) {
      const support::Outcome daemon =
          support::finish(bindfs_, kMountLimitSeconds);
      EXPECT_FALSE(daemon.timed_out) << "bindfs did not end after unmount";
    }
    support::remove_tree(dir_);
  }

  std::string dir_;
  std::string beneath_;      // the directory bindfs shows
  std::string mount_point_;  // where the runs run
  support::Child bindfs_;
  bool mounted_ = false;
};

// As "exec 0<&-; ulimit -n 4": descriptors 0 and 3 are free. A worker whose
// open takes 0 has created its name before the descriptor is moved above
// standard error, and that move fails while another file holds 3. At most
// one worker keeps a file; the others fail, and none may leave its name.
TEST_F(NamedScratchFiles, DescriptorLimitLeavesNoName) {
  support::Launch launch;
  launch.directory = mount_point_;
  launch.limits = {{RLIMIT_CORE, RLIM_INFINITY}};
  launch.wrapper = {"/bin/sh", "-c",
                    "exec 0<&- && ulimit -n 4 && exec \"$@\"", "sh"};
  const support::Outcome outcome = support::run(launch, kRunLimitSeconds);

  std::cout << support::describe(outcome) << " after " << outcome.seconds
            << " s\n";
  ASSERT_FALSE(outcome.timed_out);
  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  const int panics =
      support::expect_aborted_run(outcome.output, "Too many open files")
          .panics;
  EXPECT_GE(panics, 3) << outcome.output;
  EXPECT_EQ(support::list_dir(beneath_), std::vector<std::string>{});
}

}  // namespace
