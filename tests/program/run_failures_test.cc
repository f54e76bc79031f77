// The real binary when the system refuses its calls: a fault in the
// preparation (a fill write out of space or cut short, an interrupted
// create, no random source, no nameless files, no source of names at all, a
// thread that cannot be created) ends the run at once, every worker that
// meets it with one line and the system's reason, exit 1; a fault in the
// timed phase (a read or a write that fails once or from then on, reads cut
// short off a sector boundary) is reported, survived and reported again in
// the figures; interrupted and resumable transfers leave a run clean. Each
// run prints exactly what a run prints up to the fault and leaves nothing
// in its directory.
//
// The faults reach the real binary at the kernel's own interface, the one
// way to fault its calls from outside: strace injects errors, short
// transfers and interruptions into chosen calls. A seccomp filter refuses
// the few that strace cannot pick out by their arguments alone (an open
// asking for a nameless file) or that must be refused before strace could
// attach (the random source).
//
// Faults in the preparation end the run at once. Faults in the timed phase
// need a sort; where a fault leaves most transfers of its kind working,
// the other kind fails throughout (no data written, or none read), which
// keeps the run short. Only the faults a run must get over cleanly take a
// whole run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "support/injected_faults.h"
#include "support/missing.h"
#include "support/run_output.h"
#include "support/subprocess.h"
#include "support/tables.h"

namespace {

// strace slows every traced call; a busy 2-core machine slows it again.
constexpr double kAbortLimitSeconds = 60;
constexpr double kRunLimitSeconds = 900;
constexpr int kWorkers = 4;
// Each worker's first timed write follows its 256 fill writes.
constexpr int kFirstTimedWrite = 257;
constexpr int kAligned = 524288;  // half a block: a multiple of any sector
constexpr int kOffSector = 1000;  // a multiple of no sector size

class InjectedFaults : public testing::Test {
 protected:
  void SetUp() override {
    if (support::skip_without_injection()) return;
    ASSERT_GE(support::loader_reads(), 0);
    dir_ = support::make_scratch_dir("injected");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { support::remove_tree(dir_); }

  // Runs launch in dir_ under strace with the faults. A pread64 fault is
  // numbered past the loader's reads, so each worker's first loader_reads()
  // reads succeed.
  support::Outcome run_injected(std::vector<support::Injection> faults,
                                support::Launch launch,
                                const std::string& only_path,
                                double seconds) {
    for (support::Injection& fault : faults) {
      if (fault.syscalls == "pread64") fault.first += support::loader_reads();
    }
    launch.directory = dir_;
    launch.wrapper = support::strace_wrapper(faults, "/dev/null", only_path);
    return support::run(launch, seconds);
  }

  std::string dir_;
};

// --- faults in the preparation: every worker panics, the run aborts ---

struct AbortCase {
  const char* name;
  std::vector<support::Injection> faults;
  std::string only_path;  // strace's faults limited to calls naming it
  std::vector<support::RefusedCall> refused;
  std::vector<support::ResourceLimit> limits;
  const char* reason;  // after "Panic! "
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const AbortCase& c, std::ostream* out) { *out << c.name; }

const support::RefusedCall kNoRandomSource = {SYS_getrandom, ENOSYS};
// As on a volume (or kernel) that cannot make nameless files.
const support::RefusedCall kNoNamelessFiles = {SYS_openat, EOPNOTSUPP, 2,
                                               O_TMPFILE};
// Stops each worker at its tenth block, after the file is made.
const support::Injection kTenthFillWriteOutOfSpace = {"pwrite64",
                                                      "error=ENOSPC", 10, 0};
const support::ResourceLimit kSixteenBlockFiles = {RLIMIT_FSIZE, 16 << 20};

const AbortCase kAbortCases[] = {
    {"FillWriteOutOfSpace", {kTenthFillWriteOutOfSpace}, "", {}, {},
     "No space left on device"},
    // Resumed where the block cannot be resumed: off a sector boundary.
    {"FillWriteShortOffSector",
     {{"pwrite64", "retval=" + std::to_string(kOffSector), 3, 0}}, "", {}, {},
     "The system stored only part of the block"},
    // The nameless create is retried; each worker then fills its file up to
    // the size limit, which ends the run.
    {"ScratchOpenInterrupted", {{"openat", "error=EINTR", 1, 0}}, ".", {},
     {kSixteenBlockFiles}, "File too large"},
    // The run must get past naming and creating every file to the fault.
    {"NoRandomSource", {kTenthFillWriteOutOfSpace}, "", {kNoRandomSource}, {},
     "No space left on device"},
    // Here the names are used: four workers, four distinct files.
    {"NoRandomSourceNoNamelessFiles", {kTenthFillWriteOutOfSpace}, "",
     {kNoRandomSource, kNoNamelessFiles}, {}, "No space left on device"},
    // Nor the random device: no name can be made, and the first source's
    // reason is the one given.
    {"NoSourceOfNamesAtAll", {{"openat", "error=EACCES", 1, 1}},
     "/dev/urandom", {kNoRandomSource}, {}, "Function not implemented"},
};

class PreparationFault : public InjectedFaults,
                         public testing::WithParamInterface<AbortCase> {};

// A file of the user's, named as a scratch file would be if the random
// source left its bits at zero: every run must leave it as it was.
const char kUsersFile[] = "00000000000000000000000000000000";
const char kUsersText[] = "the user's own\n";

TEST_P(PreparationFault, EveryWorkerPanicsAndTheRunAborts) {
  const AbortCase& c = GetParam();
  const std::string users_file = dir_ + "/" + kUsersFile;
  std::ofstream(users_file) << kUsersText;
  ASSERT_EQ(support::file_contents(users_file), kUsersText);
  support::Launch launch;
  launch.refused_calls = c.refused;
  launch.limits = c.limits;
  const support::Outcome outcome =
      run_injected(c.faults, launch, c.only_path, kAbortLimitSeconds);

  std::cout << support::describe(outcome) << " after " << outcome.seconds
            << " s\n";
  ASSERT_FALSE(outcome.timed_out) << outcome.output;
  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(support::expect_aborted_run(outcome.output, c.reason).panics,
            kWorkers)
      << outcome.output;
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{kUsersFile});
  EXPECT_EQ(support::file_contents(users_file), kUsersText);
}

INSTANTIATE_TEST_SUITE_P(RealBinary, PreparationFault,
                         testing::ValuesIn(kAbortCases), support::RowName());

// The second thread the controller creates (clone3 since glibc 2.34,
// clone before) fails; the three others prepare their files and are
// released only to close them.
TEST_F(InjectedFaults, ThreadThatCannotBeCreated) {
  const support::Outcome outcome = run_injected(
      {{"clone,clone3", "error=EAGAIN", 2, 0}}, support::Launch{}, "",
      kAbortLimitSeconds);

  std::cout << support::describe(outcome) << " after " << outcome.seconds
            << " s\n";
  ASSERT_FALSE(outcome.timed_out) << outcome.output;
  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 1);
  const support::AbortedRun aborted = support::expect_aborted_run(
      outcome.output, "", "Resource temporarily unavailable");
  EXPECT_EQ(aborted.unstarted, 1) << outcome.output;
  EXPECT_EQ(aborted.panics, 0) << outcome.output;
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

// --- faults in the timed phase: reported, survived, the report follows ---

enum class Failing {
  kNever,          // no transfer of the kind fails
  kOncePerWorker,  // one transfer of each worker's fails
  kFromThenOn,     // every one fails, but for the reads before the faults
};

struct TimedCase {
  const char* name;
  std::vector<support::Injection> faults;
  Failing reads;
  const char* read_reason;
  Failing writes;
  const char* write_reason;
};

void PrintTo(const TimedCase& c, std::ostream* out) { *out << c.name; }

const support::Injection kTimedWritesFail = {"pwrite64", "error=EIO",
                                             kFirstTimedWrite, 1};
const char* const kIo = "Input/output error";

const TimedCase kTimedCases[] = {
    {"ReadFailsOnce",
     {{"pread64", "error=EIO", 1, 0}, kTimedWritesFail},
     Failing::kOncePerWorker, kIo, Failing::kFromThenOn, kIo},
    {"WriteFailsOnce",
     {{"pread64", "error=EIO", 1, 1},
      {"pwrite64", "error=EIO", kFirstTimedWrite, 0}},
     Failing::kFromThenOn, kIo, Failing::kOncePerWorker, kIo},
    // Every read's first call comes back short, off a sector boundary, and
    // direct I/O refuses the rest (the call after it, which runs): nothing
    // is read, and the writes go on.
    {"ReadsShortOffSector",
     {{"pread64", "retval=" + std::to_string(kOffSector), 1, 2}},
     Failing::kFromThenOn, "The file ended before the whole block was read",
     Failing::kNever, ""},
    // Whole runs: every other transfer, output write and random draw
    // interrupted, or every third transfer cut short on a sector boundary;
    // either way the run must come out clean. (The scratch open has its own
    // case above. The waits are left alone: an injected futex call never
    // runs, so a fault there would also swallow wake-ups, which no kernel
    // does.)
    {"InterruptedEverywhere",
     {{"pread64", "error=EINTR", 1, 2},
      {"pwrite64", "error=EINTR", 1, 2},
      {"write", "error=EINTR", 1, 2},
      {"getrandom", "error=EINTR", 1, 2}},
     Failing::kNever, "", Failing::kNever, ""},
    {"ShortOnSectorBoundaryResumed",
     {{"pread64", "retval=" + std::to_string(kAligned), 1, 3},
      {"pwrite64", "retval=" + std::to_string(kAligned), 1, 3}},
     Failing::kNever, "", Failing::kNever, ""},
};

class TimedPhaseFault : public InjectedFaults,
                        public testing::WithParamInterface<TimedCase> {};

void expect_failing(const char* kind, Failing failing, long long failures,
                    long long counted, long long counted_when_failing) {
  switch (failing) {
    case Failing::kNever:
      EXPECT_EQ(failures, 0) << kind;
      break;
    case Failing::kOncePerWorker:
      EXPECT_EQ(failures, kWorkers) << kind;
      break;
    case Failing::kFromThenOn:
      EXPECT_GT(failures, 0) << kind;
      EXPECT_EQ(counted, counted_when_failing) << kind;
      break;
  }
}

TEST_P(TimedPhaseFault, ReportedSurvivedAndReported) {
  const TimedCase& c = GetParam();
  const support::Outcome outcome =
      run_injected(c.faults, support::Launch{}, "", kRunLimitSeconds);

  ASSERT_FALSE(outcome.timed_out);
  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  const bool clean = c.reads == Failing::kNever && c.writes == Failing::kNever;
  EXPECT_EQ(outcome.exit_code, clean ? 0 : 1);
  support::ReportFigures report;
  std::vector<std::string> failures;
  ASSERT_TRUE(support::parse_finished_run(outcome.output, &report, &failures))
      << outcome.output.substr(0, 4096);

  const long long read_failures =
      support::take_failure_lines(&failures, "ReadFile failed: ",
                                  c.read_reason);
  const long long write_failures =
      support::take_failure_lines(&failures, "WriteFile failed: ",
                                  c.write_reason);
  EXPECT_EQ(failures, std::vector<std::string>{}) << "other failure lines";
  std::cout << support::describe(outcome) << " after " << outcome.seconds
            << " s: " << report.reads << " reads, " << read_failures
            << " failed; " << report.writes << " writes, " << write_failures
            << " failed\n";
  expect_failing("reads", c.reads, read_failures, report.reads,
                 kWorkers * support::loader_reads());
  // The first failing write is each worker's first timed one.
  expect_failing("writes", c.writes, write_failures, report.writes, 0);
  support::expect_sort_counts(report.reads + read_failures,
                              report.writes + write_failures);
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(RealBinary, TimedPhaseFault,
                         testing::ValuesIn(kTimedCases), support::RowName());

}  // namespace
