// The POSIX scratch files on a real directory of the build volume, in what
// the fake cannot show: the file never has a name (nor takes one that is
// there), interrupted and partial transfers, the process's file-size limit
// and closed standard streams, and the system's own reasons for a failed
// open. The contract both platforms keep is file_contract_test.cc's.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "platform/platform.h"
#include "statx_fields.h"
#include "support/blocks.h"
#include "support/forked_child.h"
#include "support/system_call_faults.h"
#include "support/subprocess.h"
#include "support/tables.h"
#include "disk_test.h"

namespace {

// A volume without nameless files, for the platform's fallback, in place of
// the system's open. While refused_unnamed_open is nonzero, an open asking
// for a nameless file fails with it, as on such a volume (EOPNOTSUPP) or an
// old kernel (EISDIR); with refuse_direct_after_create, an O_DIRECT open by
// name creates the file and then fails with EINVAL, as Linux does on a
// volume without direct I/O.
int refused_unnamed_open = 0;
bool refuse_direct_after_create = false;

int open_on_limited_volume(const char* path, int flags, mode_t mode) {
  const platform::SystemCalls& system = platform::kSystemCalls;
  if ((flags & O_TMPFILE) == O_TMPFILE && refused_unnamed_open != 0) {
    errno = refused_unnamed_open;
    return -1;
  }
  if ((flags & (O_CREAT | O_DIRECT)) == (O_CREAT | O_DIRECT) &&
      refuse_direct_after_create) {
    const int fd = system.open(path, flags & ~O_DIRECT, mode);
    if (fd >= 0) system.close(fd);
    errno = EINVAL;
    return -1;
  }
  return system.open(path, flags, mode);
}

const std::uint32_t kBlock = kBlockSize;
const std::uint32_t kBlocks = kBlockCount;


using support::error_text;
using support::stamp_block;

class PlatformFiles : public support::ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    if (HasFatalFailure()) return;
    // Two blocks: one to write from, one to read into. The platform's
    // allocation is what makes them fit for uncached transfers.
    buffer_ = static_cast<unsigned char*>(platform::GlobalAlloc(2 * kBlock));
    ASSERT_NE(buffer_, nullptr);
  }
  void TearDown() override {
    refused_unnamed_open = 0;
    refuse_direct_after_create = false;
    ScratchDirectory::TearDown();
  }

  unsigned char* buffer_ = nullptr;  // never freed, as the program's own
};

// Names that have appeared in dir since the watch began, even if gone again.
class NameWatch {
 public:
  explicit NameWatch(const std::string& dir)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    EXPECT_GE(inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO), 0)
        << std::strerror(errno);
  }
  ~NameWatch() { close(fd_); }
  NameWatch(const NameWatch&) = delete;
  NameWatch& operator=(const NameWatch&) = delete;

  std::vector<std::string> names_seen() const {
    std::vector<std::string> names;
    alignas(inotify_event) char events[4096];
    ssize_t length;
    while ((length = read(fd_, events, sizeof events)) > 0) {
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len > 0) names.emplace_back(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  int fd_;
};

// A kill at any moment must leave nothing, so there must be no moment at
// which the file has a name, however short.
TEST_F(PlatformFiles, CreatedFileNeverAppearsInTheDirectory) {
  const NameWatch watch(dir_);
  platform::Handle file = platform::CreateFileA((dir_ + "/scratch").c_str());
  ASSERT_NE(file, nullptr);
  stamp_block(buffer_, 0);
  EXPECT_EQ(platform::WriteFile(file, buffer_, kBlock), 1)
      << error_text(platform::GetLastError());
  EXPECT_EQ(support::nameless_open_files(getpid(), dir_).size(), 1u);
  EXPECT_EQ(platform::CloseHandle(file), 1);
  EXPECT_EQ(watch.names_seen(), std::vector<std::string>{});
  EXPECT_TRUE(support::list_dir(dir_).empty());
}

// Nor can it get one later: another process could otherwise link the
// open file into the directory through /proc, and it would outlive the run.
TEST_F(PlatformFiles, CreatedFileCanNeverBeLinkedIn) {
  platform::Handle file = platform::CreateFileA((dir_ + "/scratch").c_str());
  ASSERT_NE(file, nullptr);
  const std::string open_file =
      "/proc/self/fd/" + std::to_string(platform::file_descriptor(file));
  EXPECT_EQ(linkat(AT_FDCWD, open_file.c_str(), AT_FDCWD,
                   (dir_ + "/linked").c_str(), AT_SYMLINK_FOLLOW),
            -1);
  EXPECT_EQ(errno, ENOENT) << std::strerror(errno);
  EXPECT_EQ(platform::CloseHandle(file), 1);
  EXPECT_TRUE(support::list_dir(dir_).empty());
}

struct Fallback {
  const char* name;
  int unnamed_refused_with;
  bool direct_refused;
  std::uint32_t cause;  // 0: the file works
};

void PrintTo(const Fallback& row, std::ostream* out) { *out << row.name; }

class PlatformFallback : public PlatformFiles,
                         public ::testing::WithParamInterface<Fallback> {
 protected:
  void SetUp() override {
    PlatformFiles::SetUp();
    refused_unnamed_open = GetParam().unnamed_refused_with;
    refuse_direct_after_create = GetParam().direct_refused;
    support::replace_call(&platform::SystemCalls::open, open_on_limited_volume);
  }
};

// Where nameless files cannot be made, the file gets its name and loses it
// at once; no name is left in any outcome.
TEST_P(PlatformFallback, NamedFileLosesItsNameAtOnce) {
  const Fallback& row = GetParam();
  const NameWatch watch(dir_);
  platform::Handle file = platform::CreateFileA((dir_ + "/scratch").c_str());
  ASSERT_NE(file, nullptr);
  if (row.cause != 0) {
    EXPECT_EQ(platform::GetLastError(), row.cause);
  }
  EXPECT_TRUE(support::list_dir(dir_).empty());
  // The fallback really ran: the name existed for a moment.
  EXPECT_EQ(watch.names_seen(), std::vector<std::string>{"scratch"});

  stamp_block(buffer_, 7);
  if (row.cause == 0) {
    ASSERT_EQ(platform::WriteFile(file, buffer_, kBlock), 1)
        << error_text(platform::GetLastError());
    ASSERT_EQ(platform::SetFilePointer(file, 0), 0u);
    ASSERT_EQ(platform::ReadFile(file, buffer_ + kBlock, kBlock), 1);
    EXPECT_EQ(std::memcmp(buffer_, buffer_ + kBlock, kBlock), 0);
    EXPECT_EQ(support::nameless_open_files(getpid(), dir_).size(), 1u);
  } else {
    EXPECT_EQ(platform::WriteFile(file, buffer_, kBlock), 0);
    EXPECT_EQ(platform::GetLastError(), row.cause);
  }
  platform::CloseHandle(file);
  EXPECT_TRUE(support::nameless_open_files(getpid(), dir_).empty());
  EXPECT_TRUE(support::list_dir(dir_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, PlatformFallback,
    ::testing::Values(
        Fallback{"NoNamelessFiles", EOPNOTSUPP, false, 0},
        Fallback{"KernelWithoutNamelessFiles", EISDIR, false, 0},
        Fallback{"NoNamelessFilesNorDirectIo", EOPNOTSUPP, true,
                 platform::kErrorDirectIoUnsupported}),
    support::RowName());

// The fallback never opens a file that is already there: had the name been
// taken (by a user's file, or by a scratch name that came round again), the
// file would have been truncated, shared and deleted.
TEST_F(PlatformFiles, FallbackLeavesAFileOfTheSameNameAlone) {
  refused_unnamed_open = EOPNOTSUPP;
  support::replace_call(&platform::SystemCalls::open, open_on_limited_volume);
  const std::string path = dir_ + "/scratch";
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(write(fd, "user data", 9), 9);
  ASSERT_EQ(close(fd), 0);

  platform::Handle file = platform::CreateFileA(path.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(EEXIST));
  EXPECT_EQ(platform::WriteFile(file, buffer_, kBlock), 0);
  EXPECT_EQ(platform::CloseHandle(file), 1);

  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{"scratch"});
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 9);
}

// The flags of every open of a scratch file, in order, passed on to the
// volume of open_on_limited_volume.
std::vector<int> open_flags;

int open_recording_flags(const char* path, int flags, mode_t mode) {
  open_flags.push_back(flags);
  return open_on_limited_volume(path, flags, mode);
}

struct OpenFlags {
  const char* name;
  int unnamed_refused_with;  // 0: the nameless open serves
  std::vector<int> kinds;    // per open: O_TMPFILE or O_CREAT
};

void PrintTo(const OpenFlags& row, std::ostream* out) { *out << row.name; }

class PlatformOpenFlags : public PlatformFiles,
                          public ::testing::WithParamInterface<OpenFlags> {};

// What no behaviour on an ordinary volume shows: each open asks for an
// uncached file (O_DIRECT; without it the file is served from the page
// cache and a run measures memory), for a new one (O_EXCL), to read and
// write, and kept from the programs a run could start (O_CLOEXEC); the
// nameless one without a name, the fallback's by name.
TEST_P(PlatformOpenFlags, EveryOpenAsksForAnUncachedNewFile) {
  const OpenFlags& row = GetParam();
  refused_unnamed_open = row.unnamed_refused_with;
  open_flags.clear();
  support::replace_call(&platform::SystemCalls::open, open_recording_flags);
  platform::Handle file = platform::CreateFileA((dir_ + "/scratch").c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(platform::WriteFile(file, buffer_, kBlock), 1)
      << error_text(platform::GetLastError());
  EXPECT_EQ(platform::CloseHandle(file), 1);

  ASSERT_EQ(open_flags.size(), row.kinds.size());
  constexpr int kRequired = O_EXCL | O_DIRECT | O_CLOEXEC;
  for (std::size_t i = 0; i < open_flags.size(); ++i) {
    const int flags = open_flags[i];
    EXPECT_EQ(flags & kRequired, kRequired) << "open " << i;
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR) << "open " << i;
    EXPECT_EQ(flags & row.kinds[i], row.kinds[i]) << "open " << i;
    EXPECT_EQ(flags & O_TRUNC, 0) << "open " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Opens, PlatformOpenFlags,
    ::testing::Values(OpenFlags{"Nameless", 0, {O_TMPFILE}},
                      OpenFlags{"NamedFallback", EOPNOTSUPP,
                                {O_TMPFILE, O_CREAT}}),
    support::RowName());

// The whole file, on the volume: every block there, and never a name. Where
// the blocks land is the file contract's (file_contract_test.cc).
TEST_F(PlatformFiles, WholeFileHasNoNameAndItsFullSize) {
  platform::Handle file = platform::CreateFileA((dir_ + "/scratch").c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(support::list_dir(dir_).empty());
  const std::vector<std::string> open_files =
      support::nameless_open_files(getpid(), dir_);
  ASSERT_EQ(open_files.size(), 1u);

  for (std::uint32_t index = 0; index < kBlocks; ++index) {
    stamp_block(buffer_, index);
    ASSERT_EQ(platform::WriteFile(file, buffer_, kBlock), 1)
        << "block " << index << ": " << error_text(platform::GetLastError());
  }
  struct stat status {};
  ASSERT_EQ(stat(open_files[0].c_str(), &status), 0);
  EXPECT_EQ(status.st_size, std::int64_t{kBlocks} * kBlock);
  EXPECT_TRUE(support::list_dir(dir_).empty());

  EXPECT_EQ(platform::CloseHandle(file), 1);
  EXPECT_TRUE(support::nameless_open_files(getpid(), dir_).empty());
  EXPECT_TRUE(support::list_dir(dir_).empty());
}

// A signal landing in any call that waits must cost nothing but the retry.
TEST_F(PlatformFiles, InterruptedCallsAreMadeAgain) {
  for (const char* call : {"open", "pwrite", "pread"}) {
    support::fail_call(call, 1, EINTR);
  }
  platform::Handle file = platform::CreateFileA((dir_ + "/scratch").c_str());
  ASSERT_NE(file, nullptr);
  stamp_block(buffer_, 3);
  ASSERT_EQ(platform::WriteFile(file, buffer_, kBlock), 1)
      << error_text(platform::GetLastError());
  ASSERT_EQ(platform::SetFilePointer(file, 0), 0u);
  ASSERT_EQ(platform::ReadFile(file, buffer_ + kBlock, kBlock), 1)
      << error_text(platform::GetLastError());
  EXPECT_EQ(std::memcmp(buffer_, buffer_ + kBlock, kBlock), 0);
  EXPECT_EQ(support::calls_made("open"), 2);
  EXPECT_EQ(support::calls_made("pwrite"), 2);
  EXPECT_EQ(support::calls_made("pread"), 2);
  EXPECT_EQ(platform::CloseHandle(file), 1);
}

// A device that moves only part of the first transfer asked of it and, as
// direct I/O does, refuses any transfer not in whole 512-byte sectors.
std::uint32_t first_transfer_moves = 0;
int transfers_seen = 0;

bool in_whole_sectors(const void* buffer, std::size_t size, off_t offset) {
  return reinterpret_cast<std::uintptr_t>(buffer) % 512 == 0 &&
         size % 512 == 0 && offset % 512 == 0;
}

ssize_t cut_short(ssize_t moved) {
  if (moved > 0 && transfers_seen++ == 0) {
    return std::min<ssize_t>(moved, first_transfer_moves);
  }
  return moved;
}

ssize_t pread_on_partial_device(int fd, void* buffer, std::size_t size,
                                off_t offset) {
  if (!in_whole_sectors(buffer, size, offset)) {
    errno = EINVAL;
    return -1;
  }
  return cut_short(platform::kSystemCalls.pread(fd, buffer, size, offset));
}

ssize_t pwrite_on_partial_device(int fd, const void* buffer, std::size_t size,
                                 off_t offset) {
  if (!in_whole_sectors(buffer, size, offset)) {
    errno = EINVAL;
    return -1;
  }
  return cut_short(platform::kSystemCalls.pwrite(fd, buffer, size, offset));
}

struct PartialTransfer {
  const char* name;
  bool write;
  std::uint32_t first_moves;
  std::uint32_t cause;  // 0: the rest is moved and the transfer succeeds
};

void PrintTo(const PartialTransfer& row, std::ostream* out) {
  *out << row.name;
}

class PlatformPartialTransfer
    : public PlatformFiles,
      public ::testing::WithParamInterface<PartialTransfer> {};

// A transfer cut short is resumed where it stopped. Where that is off a
// sector boundary the rest cannot be moved, and the reason given must be
// the short transfer, not the refusal of the misaligned rest.
TEST_P(PlatformPartialTransfer, RestIsMovedOrTheTransferFailsAsShort) {
  const PartialTransfer& row = GetParam();
  platform::Handle file = platform::CreateFileA((dir_ + "/scratch").c_str());
  ASSERT_NE(file, nullptr);
  stamp_block(buffer_, 9);
  if (!row.write) {
    ASSERT_EQ(platform::WriteFile(file, buffer_, kBlock), 1);
    ASSERT_EQ(platform::SetFilePointer(file, 0), 0u);
  }
  first_transfer_moves = row.first_moves;
  transfers_seen = 0;
  support::replace_call(&platform::SystemCalls::pread, pread_on_partial_device);
  support::replace_call(&platform::SystemCalls::pwrite,
                        pwrite_on_partial_device);

  unsigned char* const read_into = buffer_ + kBlock;
  const int done = row.write ? platform::WriteFile(file, buffer_, kBlock)
                             : platform::ReadFile(file, read_into, kBlock);
  if (row.cause != 0) {
    EXPECT_EQ(done, 0);
    EXPECT_EQ(platform::GetLastError(), row.cause);
  } else {
    ASSERT_EQ(done, 1) << error_text(platform::GetLastError());
    EXPECT_GE(transfers_seen, 2);  // it really was resumed
    if (row.write) {
      ASSERT_EQ(platform::SetFilePointer(file, 0), 0u);
      ASSERT_EQ(platform::ReadFile(file, read_into, kBlock), 1);
    }
    EXPECT_EQ(std::memcmp(buffer_, read_into, kBlock), 0);
  }
  EXPECT_EQ(platform::CloseHandle(file), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, PlatformPartialTransfer,
    ::testing::Values(
        PartialTransfer{"ReadOffASector", false, 1000,
                        platform::kErrorShortRead},
        PartialTransfer{"WriteOffASector", true, 1000,
                        platform::kErrorShortWrite},
        PartialTransfer{"ReadOnASector", false, 4608, 0},
        PartialTransfer{"WriteOnASector", true, 4608, 0}),
    support::RowName());

// What statx says of a new file, as a test makes it say it: the kernel's
// own report with the mask bits, the mount id and the direct-I/O memory
// alignment replaced.
struct DirectIoReport {
  const char* name;
  unsigned int mask;  // of kStatxMountId and kStatxDirectIoAlign
  std::uint64_t mount_id;
  std::uint32_t memory_alignment;
  bool refused;
};

void PrintTo(const DirectIoReport& row, std::ostream* out) {
  *out << row.name;
}

constexpr unsigned int kMountIdOnly = platform::kStatxMountId;
constexpr unsigned int kBothBits =
    platform::kStatxMountId | platform::kStatxDirectIoAlign;

DirectIoReport reported;

int statx_reporting(int directory_fd, const char* path, int flags,
                    unsigned int mask, struct statx* status) {
  const int result =
      platform::kSystemCalls.statx(directory_fd, path, flags, mask, status);
  if (result != 0) return result;
  status->stx_mask = (status->stx_mask & ~kBothBits) | reported.mask;
  platform::set_statx_field(status, platform::kStatxMountIdAt,
                            reported.mount_id);
  platform::set_statx_field(status, platform::kStatxDirectIoMemoryAlignAt,
                            reported.memory_alignment);
  return result;
}

class PlatformDirectIoReport
    : public PlatformFiles,
      public ::testing::WithParamInterface<DirectIoReport> {};

// A file system that takes O_DIRECT but would serve the file from its cache
// says so through statx; only a report whose fields came through counts.
TEST_P(PlatformDirectIoReport, RefusesOnlyWhatTheKernelSaysIsCached) {
  reported = GetParam();
  support::replace_call(&platform::SystemCalls::statx, statx_reporting);
  platform::Handle file = platform::CreateFileA((dir_ + "/scratch").c_str());
  ASSERT_NE(file, nullptr);
  const int written = platform::WriteFile(file, buffer_, kBlock);
  if (reported.refused) {
    EXPECT_EQ(written, 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorDirectIoUnsupported);
  } else {
    EXPECT_EQ(written, 1) << error_text(platform::GetLastError());
  }
  EXPECT_EQ(platform::CloseHandle(file), 1);
  EXPECT_TRUE(support::list_dir(dir_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Reports, PlatformDirectIoReport,
    ::testing::Values(
        DirectIoReport{"NothingSaid", kMountIdOnly, 32, 0, false},
        DirectIoReport{"DirectIoThere", kBothBits, 32, 512, false},
        DirectIoReport{"OnlyInName", kBothBits, 32, 0, true},
        // An emulator that passes the mask on without the fields.
        DirectIoReport{"FieldsLostOnTheWay", kBothBits, 0, 0, false}),
    support::RowName());

// Runs body in a child, for what belongs to the whole process (limits,
// signals, the standard streams), and says how it ended: "ok", the step
// where it stopped, or the signal that killed it.
std::string in_child(const std::function<int()>& body,
                     const std::map<int, const char*>& steps) {
  const support::ForkedResult child = support::run_forked(
      support::Sink::kInherited, [&](int) { return body(); });
  return support::describe_exit(child.status, steps);
}

// A write past the file-size limit (ulimit -f) must fail like any write,
// with its reason, instead of killing the process with SIGXFSZ and leaving
// a core file.
TEST_F(PlatformFiles, WritePastTheFileSizeLimitFailsWithoutKilling) {
  const std::string ended = in_child([this] {
    const rlimit no_core{0, 0};
    const rlimit one_block{kBlock, RLIM_INFINITY};
    if (setrlimit(RLIMIT_CORE, &no_core) != 0) return 10;
    if (setrlimit(RLIMIT_FSIZE, &one_block) != 0) return 11;
    platform::Handle file = platform::CreateFileA((dir_ + "/scratch").c_str());
    stamp_block(buffer_, 0);
    if (platform::WriteFile(file, buffer_, kBlock) != 1) return 12;
    if (platform::WriteFile(file, buffer_, kBlock) != 0) return 13;
    if (error_text(platform::GetLastError()) != "File too large\n") return 14;
    return 0;
  }, {{10, "no core limit set"}, {11, "no file-size limit set"},
      {12, "the write within the limit failed"},
      {13, "the write past it succeeded"},
      {14, "it failed for another reason"}});
  EXPECT_EQ(ended, "ok");
}

// Started with its standard streams closed, the program must not make one
// of its files descriptor 0, 1 or 2: console text would land in it. With
// output closed, printing then fails as it should.
TEST_F(PlatformFiles, FilesNeverTakeTheNumberOfAClosedStandardStream) {
  const std::string ended = in_child([this] {
    for (int fd = 0; fd <= 2; ++fd) close(fd);
    platform::Handle files[3];
    for (int i = 0; i < 3; ++i) {
      files[i] = platform::CreateFileA((dir_ + "/scratch").c_str());
      stamp_block(buffer_, i);
      if (platform::WriteFile(files[i], buffer_, kBlock) != 1) return 20;
    }
    for (int fd = 0; fd <= 2; ++fd) {
      if (fcntl(fd, F_GETFD) != -1) return 21 + fd;
    }
    platform::console_print("%s\n", std::string(5000, 'c').c_str());
    if (platform::console_flush()) return 24;
    for (int i = 0; i < 3; ++i) {
      stamp_block(buffer_, i);
      if (platform::SetFilePointer(files[i], 0) != 0) return 25;
      if (platform::ReadFile(files[i], buffer_ + kBlock, kBlock) != 1) {
        return 25;
      }
      if (std::memcmp(buffer_, buffer_ + kBlock, kBlock) != 0) return 26;
    }
    return 0;
  }, {{20, "a file failed"}, {21, "a file took descriptor 0"},
      {22, "a file took descriptor 1"}, {23, "a file took descriptor 2"},
      {24, "printing to closed output succeeded"}, {25, "a read failed"},
      {26, "a file's block changed"}});
  EXPECT_EQ(ended, "ok");
}

// Where the file has a name for a moment, a signal that would end the
// process then waits until the name is gone: raised in the very thread that
// creates the file, between its open and its unlink, its handler must not
// run there and then.
int open_then_terminate(const char* path, int flags, mode_t mode) {
  const int fd = open_on_limited_volume(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) != 0) raise(SIGTERM);
  return fd;
}

TEST_F(PlatformFiles, SignalDuringANamedCreateEndsTheProcessWithoutTheName) {
  const std::string ended = in_child([this] {
    refused_unnamed_open = EOPNOTSUPP;
    support::replace_call(&platform::SystemCalls::open, open_then_terminate);
    platform::CreateFileA((dir_ + "/scratch").c_str());
    return 30;
  }, {{30, "the signal did not end the process"}});
  EXPECT_EQ(ended, "killed by " + std::string(strsignal(SIGTERM)));
  EXPECT_TRUE(support::list_dir(dir_).empty());
}

// Linux has released the descriptor even when close reports an error (a
// write-back that failed on a network file system): the close says so with
// the system's reason, and the handle is gone all the same.
int close_then_fail(int fd) {
  platform::kSystemCalls.close(fd);
  errno = EIO;
  return -1;
}

TEST_F(PlatformFiles, FailedCloseReportsItsReasonAndClosesAllTheSame) {
  platform::Handle file = platform::CreateFileA((dir_ + "/scratch").c_str());
  ASSERT_NE(file, nullptr);
  support::replace_call(&platform::SystemCalls::close, close_then_fail);
  EXPECT_EQ(platform::CloseHandle(file), 0);
  EXPECT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(EIO));
  support::restore_calls();
  EXPECT_EQ(platform::CloseHandle(file), 0);
  EXPECT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(EBADF));
  EXPECT_TRUE(support::nameless_open_files(getpid(), dir_).empty());
}

struct FailedCreation {
  const char* name;
  std::string (*name_in)(const std::string& dir);
  int cause;
  const char* text;
};

void PrintTo(const FailedCreation& row, std::ostream* out) {
  *out << row.name;
}

class PlatformFailedCreation
    : public PlatformFiles,
      public ::testing::WithParamInterface<FailedCreation> {};

// The worker learns of a failed open only at its first write, after other
// calls may have set the last error; the handle itself must keep the cause.
TEST_P(PlatformFailedCreation, FirstWriteFailsWithTheOpensOwnCause) {
  const FailedCreation& row = GetParam();
  // A regular file where a directory is expected, for ENOTDIR.
  const std::string plain = dir_ + "/plain";
  ASSERT_EQ(close(open(plain.c_str(), O_CREAT | O_WRONLY, 0600)), 0);

  platform::Handle file = platform::CreateFileA(row.name_in(dir_).c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(row.cause));

  // Something else fails in between and overwrites the last error.
  EXPECT_EQ(platform::WaitForSingleObject(nullptr, 0), platform::WAIT_FAILED);
  ASSERT_NE(platform::GetLastError(), static_cast<std::uint32_t>(row.cause));

  EXPECT_EQ(platform::WriteFile(file, buffer_, kBlock), 0);
  const std::uint32_t cause = platform::GetLastError();
  EXPECT_EQ(cause, static_cast<std::uint32_t>(row.cause));
  EXPECT_EQ(error_text(cause), std::string(row.text) + "\n");
  // The same cause on every other operation through the handle.
  EXPECT_EQ(platform::ReadFile(file, buffer_, kBlock), 0);
  EXPECT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(row.cause));
  EXPECT_EQ(platform::SetFilePointer(file, 0),
            platform::INVALID_SET_FILE_POINTER);
  EXPECT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(row.cause));
  platform::CloseHandle(file);

  // Nothing but the helper file is left.
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{"plain"});
}

INSTANTIATE_TEST_SUITE_P(
    Causes, PlatformFailedCreation,
    ::testing::Values(
        FailedCreation{"MissingDirectory",
                       [](const std::string& dir) { return dir + "/none/x"; },
                       ENOENT, "No such file or directory"},
        FailedCreation{"FileAsDirectory",
                       [](const std::string& dir) { return dir + "/plain/x"; },
                       ENOTDIR, "Not a directory"},
        FailedCreation{"DirectoryNameTooLong",
                       [](const std::string& dir) {
                         return dir + "/" + std::string(300, 'n') + "/x";
                       },
                       ENAMETOOLONG, "File name too long"},
        FailedCreation{"PathTooLong",
                       [](const std::string& dir) {
                         return dir + "/" + std::string(4100, 'p') + "/x";
                       },
                       ENAMETOOLONG, "File name too long"}),
    support::RowName());

// Two threads call the platform, one after the other; one thread's failure
// must not become another's reason, nor its start with a code.
TEST_F(PlatformFiles, LastErrorBelongsToTheThreadThatFailed) {
  platform::Handle file = platform::CreateFileA((dir_ + "/none/x").c_str());
  ASSERT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(ENOENT));

  std::uint32_t seen_at_start = 1;
  std::uint32_t seen_after_failure = 0;
  std::thread other([&] {
    seen_at_start = platform::GetLastError();
    platform::Handle long_name = platform::CreateFileA(
        (dir_ + "/" + std::string(300, 'n') + "/x").c_str());
    seen_after_failure = platform::GetLastError();
    platform::CloseHandle(long_name);
  });
  other.join();

  EXPECT_EQ(seen_at_start, 0u);
  EXPECT_EQ(seen_after_failure, static_cast<std::uint32_t>(ENAMETOOLONG));
  EXPECT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(ENOENT));
  platform::CloseHandle(file);
}

}  // namespace
