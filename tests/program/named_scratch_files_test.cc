// The real binary on a file system without nameless files: bindfs (FUSE)
// over a directory of the build volume. Each scratch file is created under
// its name and the name removed at once; no failure after the create and
// no signal that ends the process in the middle may leave the name behind
// in the directory beneath.
//
// bindfs runs in a mount namespace of the test's own, so its mount is
// seen only here and goes when the test process ends, however it ends.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/missing.h"
#include "support/injected_faults.h"
#include "support/run_output.h"
#include "support/subprocess.h"
#include "support/volumes.h"

namespace {

// Over FUSE a worker that does get its file fills all 256 MiB of it first.
constexpr double kRunLimitSeconds = 300;
constexpr double kMountLimitSeconds = 30;
// A hang detector: the dying process still gives back its scratch files.
constexpr double kEndLimitSeconds = 30;
// How long strace holds the open that creates a name before it returns:
// well inside the second that the handler waits for such an open.
const char* const kHeldOpen = "delay_exit=250000";

// The process that parent started (the tracee, under strace), or -1.
pid_t child_of(pid_t parent) {
  for (const std::string& entry : support::list_dir("/proc")) {
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat_file("/proc/" + entry + "/stat");
    std::string stat_line;
    if (!std::getline(stat_file, stat_line)) continue;  // gone meanwhile
    // After "pid (comm)": state, then the parent's pid.
    std::istringstream fields(stat_line.substr(stat_line.rfind(')') + 2));
    std::string state;
    pid_t its_parent = -1;
    fields >> state >> its_parent;
    if (its_parent == parent) return static_cast<pid_t>(std::stoi(entry));
  }
  return -1;
}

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
    if (!why_not_private.empty()) {
      return support::skip_for_missing(why_not_private);
    }
    const std::string bindfs = support::find_program("bindfs");
    if (bindfs.empty()) {
      return support::skip_for_missing("bindfs is not installed (bindfs)");
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      return support::skip_for_missing(std::string("no /dev/fuse here: ") +
                                       std::strerror(errno));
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

// strace holds each thread's second open on its way back: for a worker the
// create of its name (the first is the nameless create bindfs refuses). A
// SIGTERM while the name exists and the open has not returned must still
// remove it.
TEST_F(NamedScratchFiles, TerminationSignalDuringTheCreateLeavesNoName) {
  if (support::runs_under_emulator()) {
    GTEST_SKIP() << support::why_no_injection();
  }
  const std::string why = support::why_no_injection();
  if (!why.empty()) return support::skip_for_missing(why);
  support::Launch launch;
  launch.directory = mount_point_;
  launch.limits = {{RLIMIT_CORE, RLIM_INFINITY}};
  launch.wrapper = support::strace_wrapper({{"openat", kHeldOpen, 2, 0}});
  support::Child child = support::spawn(launch);
  ASSERT_GT(child.pid, 0);
  const int output = child.output_fd;
  child.output_fd = -1;  // nothing is read before the end
  const double deadline = support::monotonic_seconds() + kRunLimitSeconds;
  bool named = false;
  while (!named && support::monotonic_seconds() < deadline) {
    named = !support::list_dir(beneath_).empty();
    if (!named) usleep(1000);
  }
  // To the program, not to its tracer.
  const pid_t program = named ? child_of(child.pid) : -1;
  if (program > 0) kill(program, SIGTERM);
  child.output_fd = output;
  const support::Outcome outcome =
      support::finish(child, program > 0 ? kEndLimitSeconds : 0);
  ASSERT_TRUE(named) << "no name ever appeared: "
                     << support::describe(outcome);
  ASSERT_GT(program, 0) << "no traced program under strace";

  std::cout << support::describe(outcome) << " after " << outcome.seconds
            << " s\n";
  ASSERT_FALSE(outcome.timed_out);
  // The tracer ends as its tracee did.
  EXPECT_TRUE(outcome.signal == SIGTERM ||
              (outcome.exited && outcome.exit_code == 128 + SIGTERM))
      << support::describe(outcome);
  // A name appears once its worker's thread runs, so the controller may
  // still be creating the others.
  const std::vector<std::string> lines = support::crlf_lines(outcome.output);
  std::vector<std::string> expected = support::started_patterns();
  const std::size_t through_first_thread =
      support::opening_patterns().size() + 1;
  const std::size_t through_waiting = expected.size() - 3;
  EXPECT_GE(lines.size(), through_first_thread) << outcome.output;
  EXPECT_LE(lines.size(), through_waiting) << outcome.output;
  expected.resize(std::min(lines.size(), expected.size()));
  EXPECT_TRUE(support::expect_lines_match(lines, 0, expected));
  EXPECT_EQ(support::list_dir(beneath_), std::vector<std::string>{});
}

}  // namespace
