// The real binary on volumes of their own (support/scratch_volumes.h), by
// file system and condition. A good volume gives a clean whole run: ext4
// and xfs with 512- and 4096-byte logical sectors, and an overlay. A
// volume in trouble ends the run by itself with one clear line per worker
// and the system's own reason, exit 1: too small, read-only, without
// direct I/O, with direct I/O only in name (ext4 with journalled data),
// not writable by the user, a btrfs volume without room for the sort's
// copy-on-write rewrites. Reads cut short are resumed only on a sector
// boundary. Where files cannot be made without a name (bindfs), no
// failure after the create and no signal in the middle of it leaves the
// name behind. Two runs in one directory never meet. Nothing is ever
// left on the volume.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "statx_fields.h"
#include "support/injected_faults.h"
#include "support/missing.h"
#include "support/own_user.h"
#include "support/run_output.h"
#include "support/scratch_volumes.h"
#include "support/subprocess.h"
#include "support/tables.h"
#include "support/volumes.h"

namespace {

// A failing run ends in well under a second here; a whole run takes about
// 8 s on the build volume, and a loop device and a busy machine slow it
// down several times.
constexpr double kAbortLimitSeconds = 10;
constexpr double kRunLimitSeconds = 900;
// A hang detector: the dying process still gives back its scratch files.
constexpr double kEndLimitSeconds = 30;
constexpr long long kMiB = 1048576;
constexpr long long kScratchBytes = 4 * 256 * kMiB;
// Four scratch files of 256 MiB and room for the file system's own needs,
// which differ between releases of the mkfs tools (an XFS log, say).
constexpr long long kImageBytes = 1536 * kMiB;

support::LoopFileSystem ext4(int sector_size,
                             const char* mount_options = nullptr) {
  // Without blocks kept for root, so that the scratch files fit.
  return {kImageBytes, sector_size, "mkfs.ext4", {"-q", "-F", "-m", "0"},
          "ext4", mount_options};
}

support::LoopFileSystem xfs(int sector_size) {
  return {kImageBytes, sector_size, "mkfs.xfs", {"-q", "-f"}, "xfs"};
}

support::Outcome run_in(const std::string& directory,
                        double seconds = kRunLimitSeconds) {
  support::Launch launch;
  launch.directory = directory;
  const support::Outcome outcome = support::run(launch, seconds);
  std::cout << support::describe(outcome) << " after " << outcome.seconds
            << " s\n";
  return outcome;
}

void expect_clean_run(const support::Outcome& outcome) {
  ASSERT_FALSE(outcome.timed_out);
  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  support::ReportFigures report;
  EXPECT_TRUE(support::parse_clean_run(outcome.output, &report))
      << outcome.output;
}

// Free space on the volume at dir, in bytes; -1 with a failure added.
long long free_bytes(const std::string& dir) {
  struct statvfs volume {};
  if (statvfs(dir.c_str(), &volume) != 0) {
    ADD_FAILURE() << "statvfs " << dir << ": " << std::strerror(errno);
    return -1;
  }
  return static_cast<long long>(volume.f_bavail) *
         static_cast<long long>(volume.f_frsize);
}

// A directory of its own for the run on a volume: a new file system has
// lost+found.
std::string run_directory(const std::string& volume) {
  const std::string run = volume + "/run";
  EXPECT_EQ(mkdir(run.c_str(), 0755), 0) << std::strerror(errno);
  return run;
}

// --- good volumes: a clean whole run ---

struct GoodVolumeRow {
  const char* name;
  support::LoopFileSystem file_system;
  bool overlay;  // the run in an overlay over two of its directories
};

void PrintTo(const GoodVolumeRow& row, std::ostream* out) { *out << row.name; }

const GoodVolumeRow kGoodVolumes[] = {
    {"Ext4With512ByteSectors", ext4(512), false},
    {"Ext4With4096ByteSectors", ext4(4096), false},
    {"XfsWith512ByteSectors", xfs(512), false},
    {"XfsWith4096ByteSectors", xfs(4096), false},
    // Where overlayfs cannot make nameless files (before Linux 6.6) the
    // files are made under a name and the name removed at once, in the
    // upper layer: nothing may be left there either, not even a whiteout.
    {"OverlayOverExt4", ext4(512), true},
};

class GoodVolume : public support::ScratchVolumes,
                   public testing::WithParamInterface<GoodVolumeRow> {};

TEST_P(GoodVolume, WholeRunIsCleanAndLeavesNothing) {
  const GoodVolumeRow& row = GetParam();
  std::string volume;
  std::string why = loop_volume("volume", row.file_system, &volume);
  if (!why.empty()) return support::skip_for_missing(why);
  ASSERT_GE(free_bytes(volume), kScratchBytes)
      << row.file_system.mkfs << " left too little room for the scratch files";
  std::string run;
  std::string upper;
  if (row.overlay) {
    why = overlay(volume, &run, &upper);
    if (!why.empty()) return support::skip_for_missing(why);
    if (support::probe_direct_io(run) != support::DirectIo::kAccepted) {
      return support::skip_for_missing(
          "overlayfs on this kernel does not take O_DIRECT opens");
    }
  } else {
    run = run_directory(volume);
  }

  expect_clean_run(run_in(run));
  EXPECT_EQ(support::list_dir(run), std::vector<std::string>{});
  if (row.overlay) {
    EXPECT_EQ(support::list_dir(upper), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(RealBinary, GoodVolume,
                         testing::ValuesIn(kGoodVolumes), support::RowName());

// --- volumes in trouble: every worker that meets the trouble panics ---

// How the volume is had.
enum class Made {
  kMount,        // a mount of type, with flags and options
  kLoop,         // a file system on a loop device
  kUnwritable,   // a directory only root may write, run as another user
};

struct BrokenVolumeRow {
  const char* name;
  Made made;
  const char* type;
  unsigned long flags;
  const char* options;  // the mount's; for kLoop, ext4's mount options
  support::DirectIo direct_io;  // what the row needs of the file system
  const char* reason;           // after "Panic! "
  int fewest_failed;
};

void PrintTo(const BrokenVolumeRow& row, std::ostream* out) {
  *out << row.name;
}

const char* const kNoDirectIo =
    "The file system does not support unbuffered (direct) I/O";

const BrokenVolumeRow kBrokenVolumes[] = {
    // Room for one scratch file at most: at least three workers fill up.
    {"TooSmall", Made::kMount, "tmpfs", 0, "size=300m",
     support::DirectIo::kAccepted, "No space left on device", 3},
    {"ReadOnly", Made::kMount, "tmpfs", MS_RDONLY, "size=16m",
     support::DirectIo::kAny, "Read-only file system", 4},
    // ramfs creates the file and only then refuses O_DIRECT, so its names
    // stay behind unless the program removes them.
    {"NoDirectIo", Made::kMount, "ramfs", 0, nullptr,
     support::DirectIo::kRefused, kNoDirectIo, 4},
    // ext4 with journalled data takes O_DIRECT opens and serves the file
    // from the page cache all the same; the kernel says so (statx reports
    // a direct I/O memory alignment of 0), and the run must refuse it as
    // where the open itself is refused, instead of measuring the cache.
    {"DirectIoOnlyInName", Made::kLoop, "ext4", 0, "data=journal",
     support::DirectIo::kAny, kNoDirectIo, 4},
    {"NotWritableByTheUser", Made::kUnwritable, nullptr, 0, nullptr,
     support::DirectIo::kAny, "Permission denied", 4},
};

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

class BrokenVolume : public support::ScratchVolumes,
                     public testing::WithParamInterface<BrokenVolumeRow> {
 protected:
  void TearDown() override {
    support::ScratchVolumes::TearDown();
    support::remove_tree(stage_);
  }
  std::string stage_;  // outside the build tree, for the other user's run
};

TEST_P(BrokenVolume, PanicsAbortsAndLeavesNothing) {
  const BrokenVolumeRow& row = GetParam();
  support::Launch launch;
  std::string run;
  if (row.made == Made::kMount) {
    const std::string why =
        mount_type("volume", row.type, row.flags, row.options, &run);
    if (!why.empty()) return support::skip_for_missing(why);
  } else if (row.made == Made::kLoop) {
    std::string volume;
    const std::string why =
        loop_volume("volume", ext4(512, row.options), &volume);
    if (!why.empty()) return support::skip_for_missing(why);
    const long long alignment = reported_memory_alignment(volume);
    if (alignment < 0) {
      GTEST_SKIP() << "no direct I/O alignment report reaches this process "
                      "(Linux 6.1 and later give one; qemu-user 7.2 loses "
                      "it), so nothing can say that direct I/O is not "
                      "really there";
    }
    if (alignment > 0) {
      GTEST_SKIP() << "this kernel gives ext4 with " << row.options
                   << " real direct I/O (memory alignment " << alignment
                   << ")";
    }
    run = run_directory(volume);
  } else {
    const std::string why = support::launch_as_own_user(&launch, &stage_);
    if (!why.empty()) return support::skip_for_missing(why);
    run = stage_;
  }
  if (row.direct_io != support::DirectIo::kAny) {
    const support::DirectIo found = support::probe_direct_io(run);
    if (found != row.direct_io) {
      return support::skip_for_missing(
          std::string(row.type) + " on this kernel " +
          (row.direct_io == support::DirectIo::kAccepted
               ? "does not accept"
               : "does not cleanly refuse") +
          " O_DIRECT opens, so this row cannot be set up");
    }
  }
  const std::vector<std::string> before = support::list_dir(run);

  launch.directory = run;
  const support::Outcome outcome = support::run(launch, kRunLimitSeconds);

  std::cout << support::describe(outcome) << " after " << outcome.seconds
            << " s\n";
  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_LT(outcome.seconds, kAbortLimitSeconds);
  const int failed =
      support::expect_aborted_run(outcome.output, row.reason).panics;
  EXPECT_GE(failed, row.fewest_failed) << outcome.output;
  EXPECT_LE(failed, 4);
  // The other user's directory holds the copy of the program it runs.
  EXPECT_EQ(support::list_dir(run), before);
}

INSTANTIATE_TEST_SUITE_P(RealBinary, BrokenVolume,
                         testing::ValuesIn(kBrokenVolumes), support::RowName());

// --- a volume that fills up during the sort ---

// Leaves exactly bytes of room for data on the volume at dir, measured by
// the file system itself: btrfs's free-space figure is an estimate (its
// chunk allocator and the metadata share the unallocated space, and the
// figure moves with each commit), so a volume filled up to a figure may
// hold less than it says. Instead a file of bytes is allocated first and
// everything else is taken by a ballast, in ever smaller pieces until not
// even one block more fits; the first file is then removed and the removal
// committed, so that its extents are free again and nothing else is.
void leave_room_for(const std::string& dir, long long bytes) {
  const std::string room = dir + "/room";
  const std::string ballast = dir + "/ballast";
  const int room_fd = open(room.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(room_fd, 0) << room << ": " << std::strerror(errno);
  int error = posix_fallocate(room_fd, 0, bytes);
  close(room_fd);
  ASSERT_EQ(error, 0) << "the volume has no room for " << bytes
                      << " bytes: " << std::strerror(error);
  const int fd = open(ballast.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0) << ballast << ": " << std::strerror(errno);
  long long taken = 0;
  for (long long piece = 64 * kMiB; piece >= 4096;) {
    error = posix_fallocate(fd, taken, piece);
    if (error == 0) {
      taken += piece;
    } else if (error == ENOSPC) {
      piece /= 2;
    } else {
      break;
    }
  }
  close(fd);
  ASSERT_EQ(error, ENOSPC) << "fallocate " << ballast << ": "
                           << std::strerror(error);
  ASSERT_EQ(unlink(room.c_str()), 0) << room << ": " << std::strerror(errno);
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir_fd, 0) << dir << ": " << std::strerror(errno);
  const int synced = syncfs(dir_fd);
  const int sync_error = errno;
  close(dir_fd);
  ASSERT_EQ(synced, 0) << "syncfs " << dir << ": " << std::strerror(sync_error);
  std::cout << "ballast of " << taken << " bytes, room for " << bytes << "\n";
}

class FullVolume : public support::ScratchVolumes {};

// Room for the four files exactly: the fill fits, but every rewrite of a
// block needs a new extent before the old one is freed, and only a
// transaction commit frees it. The first rewrite finds nothing to free and
// no space; many after it find none either. The run reports each failed
// write in full and exits 1.
TEST_F(FullVolume, BtrfsWithoutRoomToRewrite) {
  std::string volume;
  const std::string why = loop_volume(
      "volume", {kImageBytes, 512, "mkfs.btrfs", {"-q", "-f"}, "btrfs"},
      &volume);
  if (!why.empty()) return support::skip_for_missing(why);
  ASSERT_NO_FATAL_FAILURE(leave_room_for(volume, kScratchBytes));
  const std::string run = run_directory(volume);

  const support::Outcome outcome = run_in(run);
  ASSERT_FALSE(outcome.timed_out);
  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 1);
  support::ReportFigures report;
  std::vector<std::string> failures;
  ASSERT_TRUE(support::parse_finished_run(outcome.output, &report, &failures))
      << outcome.output.substr(0, 4096);
  const long long failed = support::take_failure_lines(
      &failures, "WriteFile failed: ", "No space left on device");
  std::cout << report.reads << " reads, " << report.writes << " writes, "
            << failed << " failed\n";
  EXPECT_GT(failed, 0) << "every rewrite found room";
  EXPECT_EQ(failures, std::vector<std::string>{}) << "other failure lines";
  support::expect_sort_counts(report.reads, report.writes + failed);
  EXPECT_EQ(support::list_dir(run), std::vector<std::string>{});
}

// --- reads cut short, by sector size ---

// The first call of every read comes back 512 bytes short (strace, every
// other call from each worker's first read past the loader's). strace is
// the one way to cut the real binary's own reads short: the volume never
// does so by itself. On 512-byte sectors the rest starts on a sector
// boundary and is resumed, so the run is clean; on 4096-byte sectors
// direct I/O refuses the rest, and every read fails as the short read it
// is.
struct ShortReadRow {
  const char* name;
  int sector_size;
  bool resumed;
};

void PrintTo(const ShortReadRow& row, std::ostream* out) { *out << row.name; }

class ShortRead : public support::ScratchVolumes,
                  public testing::WithParamInterface<ShortReadRow> {};

TEST_P(ShortRead, ResumedOnlyOnASectorBoundary) {
  const ShortReadRow& row = GetParam();
  if (support::skip_without_injection()) return;
  std::string volume;
  const std::string why = loop_volume("volume", ext4(row.sector_size), &volume);
  if (!why.empty()) return support::skip_for_missing(why);
  const std::string run = run_directory(volume);
  const int loader_reads = support::loader_reads();
  ASSERT_GE(loader_reads, 0);

  support::Launch launch;
  launch.directory = run;
  launch.wrapper =
      support::strace_wrapper({{"pread64", "retval=512", loader_reads + 1, 2}});
  const support::Outcome outcome = support::run(launch, kRunLimitSeconds);
  std::cout << support::describe(outcome) << " after " << outcome.seconds
            << " s\n";

  if (row.resumed) {
    expect_clean_run(outcome);
  } else {
    ASSERT_FALSE(outcome.timed_out);
    ASSERT_TRUE(outcome.exited) << support::describe(outcome);
    EXPECT_EQ(outcome.exit_code, 1);
    support::ReportFigures report;
    std::vector<std::string> failures;
    ASSERT_TRUE(
        support::parse_finished_run(outcome.output, &report, &failures))
        << outcome.output.substr(0, 4096);
    const long long failed = support::take_failure_lines(
        &failures, "ReadFile failed: ",
        "The file ended before the whole block was read");
    EXPECT_GT(failed, 0);
    EXPECT_EQ(failures, std::vector<std::string>{}) << "other failure lines";
    // Only the reads before the faults.
    EXPECT_EQ(report.reads, 4 * loader_reads);
    support::expect_sort_counts(report.reads + failed, report.writes);
  }
  EXPECT_EQ(support::list_dir(run), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    RealBinary, ShortRead,
    testing::Values(ShortReadRow{"On512ByteSectors", 512, true},
                    ShortReadRow{"On4096ByteSectors", 4096, false}),
    support::RowName());

// --- a file system without nameless files: bindfs ---

// Over FUSE a worker that does get its file fills all 256 MiB of it first.
constexpr double kFuseRunLimitSeconds = 300;
// How long strace holds the open that creates a name before it returns:
// well inside the second that the handler waits for such an open. Only
// strace can hold the program's own open at that moment.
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

// Each scratch file is created under its name there and the name removed
// at once; the name must not be left behind in the directory beneath.
class NoNamelessFiles : public support::ScratchVolumes {
 protected:
  void SetUp() override {
    support::ScratchVolumes::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string why = bindfs("bindfs", &beneath_, &volume_);
    if (!why.empty()) return support::skip_for_missing(why);
  }
  // What is left beneath once bindfs has caught up with the run's end. A
  // file removed while it is open keeps a hidden name of bindfs's own
  // there (.fuse_hidden...) until the kernel's release of its last
  // descriptor reaches bindfs, which may come a moment after the process
  // has ended; a name the program left would stay for good.
  std::vector<std::string> left_beneath() {
    const double deadline = support::monotonic_seconds() + kEndLimitSeconds;
    std::vector<std::string> left = support::list_dir(beneath_);
    while (!left.empty() && support::monotonic_seconds() < deadline) {
      usleep(10000);
      left = support::list_dir(beneath_);
    }
    return left;
  }

  std::string beneath_;  // the directory bindfs shows
  std::string volume_;   // where the runs run
};

// As "exec 0<&-; ulimit -n 4": descriptors 0 and 3 are free. A worker whose
// open takes 0 has created its name before the descriptor is moved above
// standard error, and that move fails while another file holds 3. At most
// one worker keeps a file; the others fail, and none may leave its name.
TEST_F(NoNamelessFiles, DescriptorLimitLeavesNoName) {
  support::Launch launch;
  launch.directory = volume_;
  launch.input_closed = true;
  launch.limits = {{RLIMIT_CORE, RLIM_INFINITY}, {RLIMIT_NOFILE, 4}};
  const support::Outcome outcome = support::run(launch, kFuseRunLimitSeconds);

  std::cout << support::describe(outcome) << " after " << outcome.seconds
            << " s\n";
  ASSERT_FALSE(outcome.timed_out);
  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  const int panics =
      support::expect_aborted_run(outcome.output, "Too many open files")
          .panics;
  EXPECT_GE(panics, 3) << outcome.output;
  EXPECT_EQ(left_beneath(), std::vector<std::string>{});
}

// strace holds each thread's second open on its way back: for a worker the
// create of its name (the first is the nameless create bindfs refuses). A
// SIGTERM while the name exists and the open has not returned must still
// remove it.
TEST_F(NoNamelessFiles, TerminationSignalDuringTheCreateLeavesNoName) {
  if (support::skip_without_injection()) return;
  support::Launch launch;
  launch.directory = volume_;
  launch.limits = {{RLIMIT_CORE, RLIM_INFINITY}};
  launch.wrapper = support::strace_wrapper({{"openat", kHeldOpen, 2, 0}});
  support::Child child = support::spawn(launch);
  ASSERT_GT(child.pid, 0);
  const int output = child.output_fd;
  child.output_fd = -1;  // nothing is read before the end
  const double deadline =
      support::monotonic_seconds() + kFuseRunLimitSeconds;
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
  const std::size_t through_waiting = support::preparation_patterns().size();
  EXPECT_GE(lines.size(), through_first_thread) << outcome.output;
  EXPECT_LE(lines.size(), through_waiting) << outcome.output;
  expected.resize(std::min(lines.size(), expected.size()));
  EXPECT_TRUE(support::expect_lines_match(lines, 0, expected));
  EXPECT_EQ(left_beneath(), std::vector<std::string>{});
}

// --- two runs in one directory ---

// Scratch files have no name in the directory (or fresh GUID names, gone at
// once, where nameless files cannot be made), so two runs in one directory
// never meet.
class SharedDirectory : public support::ScratchDirectory {};

TEST_F(SharedDirectory, TwoRunsAtOnceNeverMeet) {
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

}  // namespace
