// The real binary on volumes in trouble: too small, read-only, not
// writable by the user, refusing direct I/O; two runs sharing a directory;
// standard output that cannot be written. Each run must end by itself with
// one clear line per failed worker carrying the system's own reason, exit
// with a code that is not 0, and leave no scratch file behind.
//
// Volumes are mounted for the one test that needs them, on a scratch
// directory in the build tree, and unmounted after it.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/tables.h"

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
    if (mounted_ && umount(dir_.c_str()) != 0) {
      ADD_FAILURE() << "umount " << dir_ << ": " << std::strerror(errno);
      umount2(dir_.c_str(), MNT_DETACH);
    }
    support::remove_tree(dir_);
    support::remove_tree(stage_);
  }

  // Mounts a file system on dir_; returns why that is impossible here, or
  // "" once mounted.
  std::string mount_here(const char* type, unsigned long flags,
                         const char* options) {
    if (geteuid() != 0) {
      return std::string("mounting ") + type + " needs root; running as uid " +
             std::to_string(geteuid());
    }
    if (mount(type, dir_.c_str(), type, flags, options) != 0) {
      const int error = errno;
      const std::string why = std::string("mount -t ") + type + " on " +
                              dir_ + ": " + std::strerror(error);
      if (error != EPERM && error != EACCES && error != ENODEV) {
        ADD_FAILURE() << why;
      }
      return why + " (no mounting possible here)";
    }
    mounted_ = true;
    return "";
  }

  std::string dir_;
  std::string stage_;  // outside the build tree, for another user's run
  bool mounted_ = false;
};

// An aborted run: the opening exactly as every run prints it; then the four
// "Creating thread" lines and the waiting line, with the panic lines of the
// failed workers (each followed by its empty line) anywhere after the first
// "Creating thread" line; then the abort line counting the panics, and
// nothing else. Returns the number of panic lines.
int expect_aborted_run(const std::string& output, const std::string& reason) {
  const std::vector<std::string> lines = support::crlf_lines(output);
  const std::vector<std::string> opening = support::opening_patterns();
  if (!support::expect_lines_match(lines, 0, opening)) return -1;

  std::vector<std::string> controller_lines;
  int panics = 0;
  for (std::size_t i = opening.size(); i < lines.size(); ++i) {
    if (lines[i].rfind("Panic!", 0) != 0) {
      controller_lines.push_back(lines[i]);
      continue;
    }
    EXPECT_EQ(lines[i], "Panic! " + reason);
    EXPECT_FALSE(controller_lines.empty())
        << "panic line before \"Creating thread 0\"";
    EXPECT_TRUE(i + 1 < lines.size() && lines[i + 1].empty())
        << "no empty line after \"" << lines[i] << "\"";
    ++i;
    ++panics;
  }
  const std::vector<std::string> expected = {
      "Creating thread 0",
      "Creating thread 1",
      "Creating thread 2",
      "Creating thread 3",
      "Waiting for threads to initialise ...",
      "Test aborted: " + std::to_string(panics) +
          " of 4 workers could not prepare their scratch files",
  };
  EXPECT_EQ(controller_lines, expected);
  return panics;
}

enum class DirectIo { kAny, kAccepted, kRefused };

// Whether the file system under dir takes O_DIRECT opens; removes the name
// the probe created either way.
DirectIo probe_direct_io(const std::string& dir) {
  const std::string probe = dir + "/direct-io-probe";
  const int fd = open(probe.c_str(), O_RDWR | O_CREAT | O_DIRECT, 0600);
  const int error = errno;
  if (fd >= 0) close(fd);
  unlink(probe.c_str());
  if (fd >= 0) return DirectIo::kAccepted;
  return error == EINVAL ? DirectIo::kRefused : DirectIo::kAny;
}

struct VolumeCase {
  const char* name;
  const char* type;
  unsigned long flags;
  const char* options;
  DirectIo direct_io;  // what the case needs of the file system
  const char* reason;  // after "Panic! "
  int fewest_failed;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const VolumeCase& c, std::ostream* out) { *out << c.name; }

const VolumeCase kVolumeCases[] = {
    // Room for one scratch file at most: at least three workers fill up.
    {"TooSmall", "tmpfs", 0, "size=300m", DirectIo::kAccepted,
     "No space left on device", 3},
    {"ReadOnly", "tmpfs", MS_RDONLY, "size=16m", DirectIo::kAny,
     "Read-only file system", 4},
    // ramfs creates the file and only then refuses O_DIRECT, so its names
    // stay behind unless the program removes them.
    {"NoDirectIo", "ramfs", 0, nullptr, DirectIo::kRefused,
     "The file system does not support unbuffered (direct) I/O", 4},
};

class BrokenVolume : public RealFaults,
                     public testing::WithParamInterface<VolumeCase> {};

TEST_P(BrokenVolume, PanicsAbortsAndLeavesNothing) {
  const VolumeCase& volume = GetParam();
  const std::string why = mount_here(volume.type, volume.flags, volume.options);
  if (!why.empty()) GTEST_SKIP() << why;
  if (volume.direct_io != DirectIo::kAny) {
    const DirectIo found = probe_direct_io(dir_);
    if (found != volume.direct_io) {
      GTEST_SKIP() << volume.type << " on this kernel "
                   << (volume.direct_io == DirectIo::kAccepted
                           ? "does not accept"
                           : "does not cleanly refuse")
                   << " O_DIRECT opens, so this case cannot be set up";
    }
  }
  ASSERT_TRUE(support::list_dir(dir_).empty());

  support::Launch launch;
  launch.directory = dir_;
  const support::Outcome outcome = support::run(launch, kRunLimitSeconds);

  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_LT(outcome.seconds, kAbortLimitSeconds);
  const int failed = expect_aborted_run(outcome.output, volume.reason);
  EXPECT_GE(failed, volume.fewest_failed) << outcome.output;
  EXPECT_LE(failed, 4);
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    RealBinary, BrokenVolume, testing::ValuesIn(kVolumeCases),
    support::RowName());

// Copies the file at from to a new file at to with the given mode.
bool copy_file(const std::string& from, const std::string& to, mode_t mode) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  out.close();
  return in && out && chmod(to.c_str(), mode) == 0;
}

// The build tree may lie below a directory that only its owner can search
// (a home directory, a fresh temporary directory), which would keep nobody
// from starting the binary at all. So the binary and the run directory are
// staged in a new directory under /tmp that everyone can search and only
// root can write.
TEST_F(RealFaults, DirectoryNotWritableByUser) {
  if (geteuid() != 0) GTEST_SKIP() << "changing user needs root";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user \"nobody\" on this machine";
  stage_ = support::make_scratch_dir("quillaverdin-nobody", "/tmp");
  ASSERT_FALSE(stage_.empty());
  ASSERT_EQ(chmod(stage_.c_str(), 0755), 0) << std::strerror(errno);
  const std::string binary = stage_ + "/quillaverdin";
  ASSERT_TRUE(copy_file(QUILLAVERDIN_BINARY, binary, 0755)) << binary;

  support::Launch launch;
  launch.binary = binary;
  launch.directory = stage_;
  launch.as_other_user = true;
  launch.uid = nobody->pw_uid;
  launch.gid = nobody->pw_gid;
  launch.arguments = {"/?"};
  const support::Outcome probe = support::run(launch, kAbortLimitSeconds);
  if (!probe.exited || probe.exit_code != 0) {
    GTEST_SKIP() << "nobody cannot run " << binary << " ("
                 << support::describe(probe)
                 << "): /tmp is not searchable by others or forbids programs";
  }

  launch.arguments.clear();
  const support::Outcome outcome = support::run(launch, kRunLimitSeconds);

  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_LT(outcome.seconds, kAbortLimitSeconds);
  EXPECT_EQ(expect_aborted_run(outcome.output, "Permission denied"), 4)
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

TEST_F(RealFaults, OutputToFullDevice) {
  support::Launch launch;
  launch.directory = dir_;
  launch.output = support::Output::kFile;
  launch.output_path = "/dev/full";
  const support::Outcome outcome = support::run(launch, kRunLimitSeconds);

  ASSERT_FALSE(outcome.timed_out);
  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

// The reader leaves before any output arrives: the program's first write
// (its report, at exit) meets a pipe with no reader.
TEST_F(RealFaults, PipeClosedBeforeOutput) {
  support::Launch launch;
  launch.directory = dir_;
  support::Child child = support::spawn(launch);
  ASSERT_GT(child.pid, 0);
  close(child.output_fd);
  child.output_fd = -1;
  const support::Outcome outcome = support::finish(child, kRunLimitSeconds);

  std::cout << "pipe closed before output: " << support::describe(outcome)
            << "\n";
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_TRUE(outcome.signal == SIGPIPE ||
              (outcome.exited && outcome.exit_code != 0))
      << support::describe(outcome);
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

// As in "quillaverdin | head -n 1". Output to a pipe is written at exit in
// one piece, so the first line arrives together with the rest and the
// reader closes only once everything was written: the run may well have
// succeeded. What matters is that it ends by itself and cleans up.
TEST_F(RealFaults, PipeClosedAfterFirstLine) {
  support::Launch launch;
  launch.directory = dir_;
  support::Child child = support::spawn(launch);
  ASSERT_GT(child.pid, 0);
  std::string seen;
  const bool got_line =
      support::read_until(child, "\r\n", kRunLimitSeconds, &seen);
  close(child.output_fd);
  child.output_fd = -1;
  const support::Outcome outcome = support::finish(child, kAbortLimitSeconds);

  std::cout << "pipe closed after first line: " << support::describe(outcome)
            << "\n";
  EXPECT_TRUE(got_line);
  EXPECT_EQ(seen.substr(0, 14), "Quillaverdin\r\n");
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_TRUE(outcome.exited || outcome.signal == SIGPIPE)
      << support::describe(outcome);
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

}  // namespace
