// The real binary on file systems of their own, each on a loop device over
// a sparse image in the build tree: ext4 and xfs with 512- and 4096-byte
// logical sectors, overlayfs over an ext4 volume, and a btrfs volume with
// room for the four scratch files but not for the sort's copy-on-write
// rewrites. A good volume must give a clean whole run; the full one a run
// whose timed writes fail with the system's reason, reported in full, exit
// 1. Either way the run ends by itself and leaves nothing behind.
//
// Everything is mounted in a mount namespace of the test's own, so no other
// process can hold on to a volume after it is unmounted here.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "support/injected_faults.h"
#include "support/missing.h"
#include "support/run_output.h"
#include "support/subprocess.h"
#include "support/tables.h"
#include "support/volumes.h"

namespace {

// A whole run is about 8 s on the build volume; a loop device and a busy
// machine slow it down several times.
constexpr double kRunLimitSeconds = 900;
constexpr long long kMiB = 1048576;
constexpr long long kScratchBytes = 4 * 256 * kMiB;
// Four scratch files of 256 MiB and room for the file system's own needs,
// which differ between releases of the mkfs tools (an XFS log, say). The
// image is sparse: the room costs nothing on the build volume.
constexpr long long kImageBytes = 1536 * kMiB;

const std::string& why_no_private_mounts() {
  static const std::string why = support::use_private_mounts();
  return why;
}

class LoopVolume : public testing::Test {
 protected:
  void SetUp() override {
    if (!why_no_private_mounts().empty()) {
      return support::skip_for_missing(why_no_private_mounts());
    }
    dir_ = support::make_scratch_dir("loop");
    ASSERT_FALSE(dir_.empty());
    mount_point_ = dir_ + "/volume";
    ASSERT_EQ(mkdir(mount_point_.c_str(), 0755), 0) << std::strerror(errno);
  }

  void TearDown() override {
    if (!overlay_.empty()) support::unmount(overlay_);
    if (mounted_) support::unmount(mount_point_);
    support::detach_loop_device(device_);
    support::remove_tree(dir_);
  }

  // A loop device with the sector size, a file system made on it by mkfs
  // (with options), mounted; returns why that is impossible here, or "".
  std::string make_volume(int sector_size, const std::string& mkfs,
                          const std::vector<std::string>& options,
                          const std::string& type) {
    const std::string tool = support::find_program(mkfs);
    if (tool.empty()) return mkfs + " is not installed";
    std::string why = support::attach_loop_device(
        dir_ + "/image", kImageBytes, sector_size, &device_);
    if (!why.empty()) return why;
    EXPECT_EQ(support::logical_sector_size(device_), sector_size) << device_;
    std::vector<std::string> command = {tool};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(device_);
    if (!support::run_tool(command)) return mkfs + " failed";
    why = support::mount_on(mount_point_, device_, type, 0, nullptr);
    mounted_ = why.empty();
    return why;
  }

  // A directory of its own for the run: a new file system has lost+found.
  std::string run_directory() {
    const std::string run = mount_point_ + "/run";
    EXPECT_EQ(mkdir(run.c_str(), 0755), 0) << std::strerror(errno);
    return run;
  }

  std::string dir_;
  std::string mount_point_;
  std::string device_;
  bool mounted_ = false;
  std::string overlay_;  // where an overlay is mounted on the volume
};

support::Outcome run_in(const std::string& directory) {
  support::Launch launch;
  launch.directory = directory;
  const support::Outcome outcome = support::run(launch, kRunLimitSeconds);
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

struct VolumeCase {
  const char* name;
  int sector_size;
  const char* mkfs;
  std::vector<std::string> options;
  const char* type;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const VolumeCase& c, std::ostream* out) { *out << c.name; }

// ext4 without blocks kept for root, so the scratch files fit the image.
const VolumeCase kGoodVolumes[] = {
    {"Ext4With512ByteSectors", 512, "mkfs.ext4", {"-q", "-F", "-m", "0"},
     "ext4"},
    {"Ext4With4096ByteSectors", 4096, "mkfs.ext4", {"-q", "-F", "-m", "0"},
     "ext4"},
    {"XfsWith512ByteSectors", 512, "mkfs.xfs", {"-q", "-f"}, "xfs"},
    {"XfsWith4096ByteSectors", 4096, "mkfs.xfs", {"-q", "-f"}, "xfs"},
};

class GoodVolume : public LoopVolume,
                   public testing::WithParamInterface<VolumeCase> {};

TEST_P(GoodVolume, WholeRunIsCleanAndLeavesNothing) {
  const VolumeCase& c = GetParam();
  const std::string why = make_volume(c.sector_size, c.mkfs, c.options, c.type);
  if (!why.empty()) return support::skip_for_missing(why);
  ASSERT_GE(free_bytes(mount_point_), kScratchBytes)
      << c.mkfs << " left too little room for the scratch files";
  const std::string run = run_directory();

  expect_clean_run(run_in(run));
  EXPECT_EQ(support::list_dir(run), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(RealBinary, GoodVolume,
                         testing::ValuesIn(kGoodVolumes), support::RowName());

// The first call of every read comes back 512 bytes short (strace, every
// other call from each worker's first read past the loader's). On 512-byte
// sectors the rest starts on a sector boundary and is resumed, so the run
// is clean; on 4096-byte sectors direct I/O refuses the rest, and every
// read fails as the short read it is.
struct ShortReadCase {
  const char* name;
  int sector_size;
  bool resumed;
};

void PrintTo(const ShortReadCase& c, std::ostream* out) { *out << c.name; }

class ShortRead : public LoopVolume,
                  public testing::WithParamInterface<ShortReadCase> {};

TEST_P(ShortRead, ResumedOnlyOnASectorBoundary) {
  const ShortReadCase& c = GetParam();
  const std::string no_injection = support::why_no_injection();
  if (support::runs_under_emulator()) GTEST_SKIP() << no_injection;
  if (!no_injection.empty()) return support::skip_for_missing(no_injection);
  const std::string why =
      make_volume(c.sector_size, "mkfs.ext4", {"-q", "-F", "-m", "0"}, "ext4");
  if (!why.empty()) return support::skip_for_missing(why);
  const std::string run = run_directory();
  const int loader_reads = support::loader_reads();
  ASSERT_GE(loader_reads, 0);

  support::Launch launch;
  launch.directory = run;
  launch.wrapper =
      support::strace_wrapper({{"pread64", "retval=512", loader_reads + 1, 2}});
  const support::Outcome outcome = support::run(launch, kRunLimitSeconds);
  std::cout << support::describe(outcome) << " after " << outcome.seconds
            << " s\n";

  if (c.resumed) {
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
    testing::Values(ShortReadCase{"On512ByteSectors", 512, true},
                    ShortReadCase{"On4096ByteSectors", 4096, false}),
    support::RowName());

// Overlayfs over two directories of an ext4 loop volume (the build volume
// may itself be an overlay, which cannot be stacked on). Where overlayfs
// cannot make nameless files (before Linux 6.6) the files are made under a
// name and the name removed at once, in the upper layer; nothing may be
// left there either, not even a whiteout.
TEST_F(LoopVolume, OverlayWholeRunIsCleanAndLeavesNothing) {
  std::string why = make_volume(512, "mkfs.ext4", {"-q", "-F", "-m", "0"},
                                "ext4");
  if (!why.empty()) return support::skip_for_missing(why);
  const std::string lower = mount_point_ + "/lower";
  const std::string upper = mount_point_ + "/upper";
  const std::string work = mount_point_ + "/work";
  const std::string merged = mount_point_ + "/merged";
  for (const std::string& layer : {lower, upper, work, merged}) {
    ASSERT_EQ(mkdir(layer.c_str(), 0755), 0) << std::strerror(errno);
  }
  const std::string options =
      "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
  why = support::mount_on(merged, "overlay", "overlay", 0, options.c_str());
  if (!why.empty()) return support::skip_for_missing(why);
  overlay_ = merged;
  if (support::probe_direct_io(merged) != support::DirectIo::kAccepted) {
    return support::skip_for_missing(
        "overlayfs on this kernel does not take O_DIRECT opens");
  }

  expect_clean_run(run_in(merged));
  EXPECT_EQ(support::list_dir(merged), std::vector<std::string>{});
  EXPECT_EQ(support::list_dir(upper), std::vector<std::string>{});
}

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

// Room for the four files exactly: the fill fits, but every rewrite of a
// block needs a new extent before the old one is freed, and only a
// transaction commit frees it. The first rewrite finds nothing to free and
// no space; many after it find none either.
TEST_F(LoopVolume, BtrfsWithoutRoomToRewrite) {
  const std::string why = make_volume(512, "mkfs.btrfs", {"-q", "-f"}, "btrfs");
  if (!why.empty()) return support::skip_for_missing(why);
  ASSERT_NO_FATAL_FAILURE(leave_room_for(mount_point_, kScratchBytes));
  const std::string run = run_directory();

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

}  // namespace
