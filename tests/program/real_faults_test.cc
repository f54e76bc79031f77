// The real binary on volumes in trouble: too small, read-only, not
// writable by the user, refusing direct I/O; two runs sharing a directory;
// standard output that cannot be written. Each run must end by itself with
// one clear line per failed worker carrying the system's own reason, exit
// with a code that is not 0, and leave no scratch file behind.
//
// Volumes are mounted for the one test that needs them, on a scratch
// directory in the build tree, and unmounted after it.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "support/missing.h"
#include "support/run_output.h"
#include "support/subprocess.h"
#include "support/tables.h"
#include "support/volumes.h"

namespace {

// A failing run ends in well under a second here; a whole run about 8 s.
constexpr double kAbortLimitSeconds = 10;
constexpr double kRunLimitSeconds = 300;

class RealFaults : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = support::make_scratch_dir("faults");
    ASSERT_FALSE(dir_.empty());
  }

  void TearDown() override {
    if (mounted_) support::unmount(dir_);
    support::remove_tree(dir_);
    support::remove_tree(stage_);
  }

  // Mounts a file system on dir_; returns why that is impossible here, or
  // "" once mounted.
  std::string mount_here(const char* type, unsigned long flags,
                         const char* options) {
    const std::string why = support::mount_on(dir_, type, type, flags, options);
    mounted_ = why.empty();
    return why;
  }

  std::string dir_;
  std::string stage_;  // outside the build tree, for another user's run
  bool mounted_ = false;
};

struct VolumeCase {
  const char* name;
  const char* type;
  unsigned long flags;
  const char* options;
  support::DirectIo direct_io;  // what the case needs of the file system
  const char* reason;  // after "Panic! "
  int fewest_failed;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const VolumeCase& c, std::ostream* out) { *out << c.name; }

const VolumeCase kVolumeCases[] = {
    // Room for one scratch file at most: at least three workers fill up.
    {"TooSmall", "tmpfs", 0, "size=300m", support::DirectIo::kAccepted,
     "No space left on device", 3},
    {"ReadOnly", "tmpfs", MS_RDONLY, "size=16m", support::DirectIo::kAny,
     "Read-only file system", 4},
    // ramfs creates the file and only then refuses O_DIRECT, so its names
    // stay behind unless the program removes them.
    {"NoDirectIo", "ramfs", 0, nullptr, support::DirectIo::kRefused,
     "The file system does not support unbuffered (direct) I/O", 4},
};

class BrokenVolume : public RealFaults,
                     public testing::WithParamInterface<VolumeCase> {};

TEST_P(BrokenVolume, PanicsAbortsAndLeavesNothing) {
  const VolumeCase& volume = GetParam();
  const std::string why = mount_here(volume.type, volume.flags, volume.options);
  if (!why.empty()) return support::skip_for_missing(why);
  if (volume.direct_io != support::DirectIo::kAny) {
    const support::DirectIo found = support::probe_direct_io(dir_);
    if (found != volume.direct_io) {
      return support::skip_for_missing(
          std::string(volume.type) + " on this kernel " +
          (volume.direct_io == support::DirectIo::kAccepted
               ? "does not accept"
               : "does not cleanly refuse") +
          " O_DIRECT opens, so this case cannot be set up");
    }
  }
  ASSERT_TRUE(support::list_dir(dir_).empty());

  support::Launch launch;
  launch.directory = dir_;
  const support::Outcome outcome = support::run(launch, kRunLimitSeconds);

  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_LT(outcome.seconds, kAbortLimitSeconds);
  const int failed =
      support::expect_aborted_run(outcome.output, volume.reason).panics;
  EXPECT_GE(failed, volume.fewest_failed) << outcome.output;
  EXPECT_LE(failed, 4);
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    RealBinary, BrokenVolume, testing::ValuesIn(kVolumeCases),
    support::RowName());

// nobody runs the binary in a directory that only root may write.
TEST_F(RealFaults, DirectoryNotWritableByUser) {
  support::Launch launch;
  const std::string why = support::launch_as_nobody(&launch, &stage_);
  if (!why.empty()) return support::skip_for_missing(why);

  const support::Outcome outcome = support::run(launch, kRunLimitSeconds);

  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_LT(outcome.seconds, kAbortLimitSeconds);
  EXPECT_EQ(support::expect_aborted_run(outcome.output, "Permission denied")
                .panics,
            4)
      << outcome.output;
  EXPECT_EQ(support::list_dir(stage_), std::vector<std::string>{"quillaverdin"});
}

// Scratch files have no name in the directory (or fresh GUID names, gone at
// once, where nameless files cannot be made), so two runs in one directory
// never meet.
TEST_F(RealFaults, TwoRunsAtOnceInOneDirectory) {
  support::Launch launch;
  launch.directory = dir_;
  support::Child first = support::spawn(launch);
  support::Child second = support::spawn(launch);
  ASSERT_GT(first.pid, 0);
  ASSERT_GT(second.pid, 0);
  // Both report only at exit (pipes are buffered), so waiting on one while
  // the other runs cannot block it.
  const support::Outcome first_outcome =
      support::finish(first, 2 * kRunLimitSeconds);
  const support::Outcome second_outcome =
      support::finish(second, kRunLimitSeconds);

  for (const support::Outcome* outcome : {&first_outcome, &second_outcome}) {
    ASSERT_TRUE(outcome->exited) << support::describe(*outcome);
    EXPECT_EQ(outcome->exit_code, 0) << outcome->output;
    support::ReportFigures report;
    EXPECT_TRUE(support::parse_clean_run(outcome->output, &report))
        << outcome->output;
  }
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

// Output is written when the process ends, whatever ran before, so a help
// request meets a full device exactly where a whole run's report would, and
// exits 0 unless it notices.
TEST_F(RealFaults, OutputToFullDevice) {
  support::Launch launch;
  launch.directory = dir_;
  launch.arguments = {"/?"};
  launch.output = support::Output::kFile;
  launch.output_path = "/dev/full";
  const support::Outcome outcome = support::run(launch, kAbortLimitSeconds);

  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 1);
}

// The reader leaves before any output arrives: the program's first write,
// at exit, meets a pipe with no reader. A help request takes the same way
// out as a whole run's report, and exits 0 unless it notices. The read end
// is closed before the program starts: closed after, it can come too late
// on a busy machine, once the program has written and exited 0.
TEST_F(RealFaults, PipeClosedBeforeOutput) {
  support::Launch launch;
  launch.directory = dir_;
  launch.arguments = {"/?"};
  launch.output = support::Output::kPipeWithoutReader;
  const support::Outcome outcome = support::run(launch, kAbortLimitSeconds);

  std::cout << "pipe closed before output: " << support::describe(outcome)
            << "\n";
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_TRUE(outcome.signal == SIGPIPE ||
              (outcome.exited && outcome.exit_code != 0))
      << support::describe(outcome);
}

// As in "quillaverdin | head -n 1". Output to a pipe is written at exit in
// one piece, so the first line arrives together with the rest and the
// reader closes only once everything was written. A run that stops early
// (every worker meets the file size limit at its second block) does the
// same as a whole run; what matters is that it ends by itself, still fails
// (exit 1, or SIGPIPE should a write come after the close), and cleans up.
TEST_F(RealFaults, PipeClosedAfterFirstLine) {
  support::Launch launch;
  launch.directory = dir_;
  launch.limits = {{RLIMIT_FSIZE, 1048576}};
  support::Child child = support::spawn(launch);
  ASSERT_GT(child.pid, 0);
  std::string seen;
  const bool got_line =
      support::read_until(child, "\r\n", kAbortLimitSeconds, &seen);
  close(child.output_fd);
  child.output_fd = -1;
  const support::Outcome outcome = support::finish(child, kAbortLimitSeconds);

  std::cout << "pipe closed after first line: " << support::describe(outcome)
            << "\n";
  EXPECT_TRUE(got_line);
  EXPECT_EQ(seen.substr(0, 14), "Quillaverdin\r\n");
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_TRUE((outcome.exited && outcome.exit_code == 1) ||
              outcome.signal == SIGPIPE)
      << support::describe(outcome);
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

}  // namespace
