// The real binary under the limits a shell's ulimit sets, set the one way
// the tests set them: in the process just before it becomes the program
// (support::Launch::limits), with core files allowed so that a death would
// leave one. No limit may kill a run: every worker a limit stops gets one
// line with the system's reason, and the run ends by itself with exit 1 and
// leaves nothing behind. A main thread's stack too small for the program
// gets one line of its own; stack limits far above and below what the
// workers need change nothing for them; a CPU-time limit below its hard
// limit ends the run by SIGXCPU once its output is written, without a core.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/injected_faults.h"
#include "support/missing.h"
#include "support/own_user.h"
#include "support/run_output.h"
#include "support/subprocess.h"
#include "support/tables.h"
#include "support/volumes.h"

namespace {

constexpr double kAbortLimitSeconds = 60;
// Every read failing under strace: quick reads, but 100000 traced calls and
// as many lines.
constexpr double kRunLimitSeconds = 900;
constexpr rlim_t kMiB = 1048576;
const char* const kNoThread = "Resource temporarily unavailable";
const support::ResourceLimit kCoresAllowed = {RLIMIT_CORE, RLIM_INFINITY};

class Limits : public support::ScratchDirectory {
 protected:
  void TearDown() override {
    support::remove_tree(stage_);
    ScratchDirectory::TearDown();
  }

  // Runs launch (in dir_ unless it says otherwise) and checks that the run
  // ended by itself, with exit 1, and left nothing.
  support::Outcome run_limited(support::Launch launch,
                               double seconds = kAbortLimitSeconds) {
    if (launch.directory == ".") launch.directory = dir_;
    launch.limits.push_back(kCoresAllowed);
    const support::Outcome outcome = support::run(launch, seconds);
    std::cout << support::describe(outcome) << " after " << outcome.seconds
              << " s\n";
    EXPECT_FALSE(outcome.timed_out) << outcome.output.substr(0, 4096);
    EXPECT_TRUE(outcome.exited) << support::describe(outcome);
    EXPECT_EQ(outcome.exit_code, 1) << outcome.output.substr(0, 4096);
    EXPECT_EQ(support::list_dir(launch.directory), std::vector<std::string>{});
    return outcome;
  }

  std::string stage_;  // under /tmp, for the run as the test's own user
};

// --- limits that stop workers: each gets its line, the run aborts ---

// What a row needs besides the limit.
enum class Needs {
  kNothing,
  kDirectIoHere,   // the build volume must take direct I/O
  kStartsUnderIt,  // the binary must start at all under the limit
  kOwnUser,        // run as a user of its own, whom limits do not spare
};

struct StoppingLimit {
  const char* name;
  std::vector<support::ResourceLimit> limits;
  bool input_closed;  // as "exec 0<&-" before the limit
  Needs needs;
  bool native_only;   // under an emulator the memory is the emulator's
  const char* panic_reason;  // after "Panic! "
  const char* start_reason;  // after "CreateThread failed: "
  int fewest_panics, most_panics;
  int fewest_unstarted, most_unstarted;
};

void PrintTo(const StoppingLimit& row, std::ostream* out) { *out << row.name; }

const StoppingLimit kStoppingLimits[] = {
    // As "ulimit -f 102400": each worker's 101st block would pass the
    // limit, and a death by SIGXFSZ would leave a core.
    {"FileSize", {{RLIMIT_FSIZE, 100 * kMiB}}, false, Needs::kNothing, false,
     "File too large", "", 4, 4, 0, 0},
    // As "exec 0<&-; ulimit -n 3": only descriptor 0 is free, and a scratch
    // file may not keep it (console text would reach it), while no number
    // above standard error is allowed. That is the limit on open files,
    // not a file system without direct I/O.
    {"DescriptorsThree", {{RLIMIT_NOFILE, 3}}, true, Needs::kDirectIoHere,
     false, "Too many open files", "", 4, 4, 0, 0},
    // As "ulimit -v 16000": too little address space for four workers'
    // thread stacks and buffers. Which of them fail, and how, depends on
    // the libraries' size; each must say why.
    {"AddressSpace", {{RLIMIT_AS, 16000 * 1024}}, false, Needs::kStartsUnderIt,
     true, "Cannot allocate memory", kNoThread, 0, 4, 0, 4},
    // As "ulimit -u 3" for a user of the test's own, who runs nothing
    // else: the main thread and two workers' threads use up the limit, so
    // the other two workers' threads cannot be created (three, under
    // qemu-user, whose own thread counts too). The limit counts every
    // process of the user on the machine, which is why the user is the
    // test's alone.
    {"ProcessesForAnotherUser", {{RLIMIT_NPROC, 3}}, false, Needs::kOwnUser,
     false, "", kNoThread, 0, 0, 2, 3},
    // As "ulimit -s 1073741824", 1 TiB: a thread stack of the limit's size
    // cannot be had. The workers must start all the same; the file size
    // limit then ends each at its second block.
    {"StackOfATebibyte",
     {{RLIMIT_STACK, 1024 * 1024 * 1024 * rlim_t{1024}},
      {RLIMIT_FSIZE, kMiB}},
     false, Needs::kNothing, true, "File too large", "", 4, 4, 0, 0},
};

class StoppingLimits : public Limits,
                       public testing::WithParamInterface<StoppingLimit> {};

TEST_P(StoppingLimits, EveryStoppedWorkerSaysWhyAndTheRunAborts) {
  const StoppingLimit& row = GetParam();
  if (row.native_only && support::runs_under_emulator()) {
    GTEST_SKIP() << "under an emulator the address space and the stacks are "
                    "the emulator's, which lays out the program's memory "
                    "itself (qemu-user starts a host thread of its own for "
                    "each thread, with the stack the limit gives)";
  }
  support::Launch launch;
  launch.input_closed = row.input_closed;
  launch.limits = row.limits;
  if (row.needs == Needs::kDirectIoHere &&
      support::probe_direct_io(dir_) != support::DirectIo::kAccepted) {
    GTEST_SKIP() << "the build volume does not take direct I/O";
  }
  if (row.needs == Needs::kStartsUnderIt) {
    support::Launch help = launch;
    help.arguments = {"/?"};
    const support::Outcome probe = support::run(help, kAbortLimitSeconds);
    if (!probe.exited || probe.exit_code != 0) {
      return support::skip_for_missing(
          "the binary cannot even start under the limit here (" +
          support::describe(probe) + ")");
    }
  }
  if (row.needs == Needs::kOwnUser) {
    const std::string why = support::launch_as_own_user(&launch, &stage_);
    if (!why.empty()) return support::skip_for_missing(why);
    // The workers that do start prepare their files in a directory of
    // the user's own.
    const std::string run = stage_ + "/run";
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0) << std::strerror(errno);
    ASSERT_EQ(chown(run.c_str(), launch.uid, launch.gid), 0)
        << std::strerror(errno);
    if (support::probe_direct_io(run) != support::DirectIo::kAccepted) {
      return support::skip_for_missing(
          "the volume of /tmp does not take direct I/O here");
    }
    launch.directory = run;
  }

  const support::Outcome outcome = run_limited(launch);

  const support::AbortedRun aborted = support::expect_aborted_run(
      outcome.output, row.panic_reason, row.start_reason);
  EXPECT_GE(aborted.panics, row.fewest_panics) << outcome.output;
  EXPECT_LE(aborted.panics, row.most_panics) << outcome.output;
  EXPECT_GE(aborted.unstarted, row.fewest_unstarted) << outcome.output;
  EXPECT_LE(aborted.unstarted, row.most_unstarted) << outcome.output;
  EXPECT_GT(aborted.panics + aborted.unstarted, 0) << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(RealBinary, StoppingLimits,
                         testing::ValuesIn(kStoppingLimits),
                         support::RowName());

// Address-space limits at the edge of what the loader needs ("ulimit -v"
// of about 5.6 MiB here): the process either never becomes the program
// (the loader gives up, exit 127) or the program starts and ends by
// itself, saying why, with exit 1. Just above the loader's edge the C++
// runtime's own start (static initialisers, before main) is the first to
// run short, and an allocation that fails there ends the process by
// std::terminate, SIGABRT, without a word. A loader pressed for room may
// also crash before the program runs (Debian's i386 loader, run by name,
// dies of SIGSEGV at its edge without a word): that is no run of the
// program's, and is let pass. The edge is found by halving (the banner
// printed, or not), then every limit across it is tried a page apart. The
// file-size limit of 0 stops a worker that gets so far at its first block.
TEST_F(Limits, AddressSpaceAtTheLoadersEdgeNeverAbortsTheProgram) {
  if (support::runs_under_emulator()) {
    GTEST_SKIP() << "under an emulator the address space is the emulator's";
  }
  constexpr rlim_t kPageKib = 4;
  const auto run_under = [&](rlim_t kib) {
    support::Launch launch;
    launch.directory = dir_;
    launch.limits = {{RLIMIT_AS, kib * 1024}, {RLIMIT_FSIZE, 0}};
    return support::run(launch, kAbortLimitSeconds);
  };
  const auto started = [](const support::Outcome& outcome) {
    return outcome.output.rfind("Quillaverdin\r\n", 0) == 0;
  };
  rlim_t low = 1024;    // no program starts in 1 MiB
  rlim_t high = 16000;  // the AddressSpace row's: it starts, then aborts
  ASSERT_FALSE(started(run_under(low)));
  ASSERT_TRUE(started(run_under(high)))
      << "the program does not start under " << high << " KiB";
  while (high - low > kPageKib) {
    const rlim_t middle = (low + high) / 2;
    (started(run_under(middle)) ? high : low) = middle;
  }
  std::cout << "the banner shows from about " << high << " KiB\n";
  int loader_crashes = 0;
  for (rlim_t kib = high - 32 * kPageKib; kib <= high + 64 * kPageKib;
       kib += kPageKib) {
    const support::Outcome outcome = run_under(kib);
    const std::string where = "under " + std::to_string(kib) + " KiB: ";
    if (!outcome.exited) {
      EXPECT_TRUE(outcome.signal == SIGSEGV && outcome.output.empty())
          << where << support::describe(outcome) << ": " << outcome.output;
      loader_crashes += 1;
    } else if (started(outcome)) {
      EXPECT_EQ(outcome.exit_code, 1) << where << outcome.output;
    } else {
      EXPECT_EQ(outcome.exit_code, 127) << where << outcome.output;
    }
    EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
  }
  std::cout << loader_crashes << " of the limits tried ended in the "
            << "loader's own crash\n";
}

// --- the stack of the main thread and of the workers ---

// As "env -i sh -c 'ulimit -s 16 && exec quillaverdin'". Below 16 KiB the
// dynamic loader itself may overflow, before the program has any say (the
// kernel starts the stack up to 8 KiB lower at random, so a limit of 12 to
// 15 KiB ends it in some runs, not all); 16 KiB lets the loader and the C
// library start but leaves too little for the program. With no environment
// the stack holds little else.
TEST_F(Limits, MainThreadStackTooSmallGetsOneLine) {
  if (support::runs_under_emulator()) {
    GTEST_SKIP() << "under an emulator the stack is the emulator's";
  }
  support::Launch launch;
  launch.empty_environment = true;
  launch.limits = {{RLIMIT_STACK, 16 * 1024}};
  const support::Outcome outcome = run_limited(launch);

  const std::vector<std::string> lines = support::crlf_lines(outcome.output);
  EXPECT_TRUE(support::expect_lines_match(
      lines, 0,
      {"Panic! The stack size limit of 16 KiB is too small: this program "
       "needs [0-9]+ KiB",
       ""}));
  EXPECT_EQ(lines.size(), 2u) << outcome.output;
}

// The need a refusal names is one figure for one command line and
// environment, however the kernel shifts the stack's start from run to run
// (up to 8 KiB at random): every limit below it is refused naming it, and
// every limit from it up, "ulimit -s" of the figure named among them, gets
// past the check, every time. The help request meets the check as a run
// does, before the command line is read, without a run's cost. Each table
// starts 20 KiB above the environment, where the loader and the C library
// always start (below 16 KiB plus the environment the loader may die
// first), and spans the need.
struct StackEnvironment {
  const char* name;
  std::size_t bytes;  // of one variable, the child's only one; 0 for none
};

void PrintTo(const StackEnvironment& row, std::ostream* out) {
  *out << row.name;
}

const StackEnvironment kStackEnvironments[] = {
    {"NoEnvironment", 0},
    {"ShellSizedEnvironment", 2000},
    {"LargeEnvironment", 110 * 1024},
};

class StackNeed : public Limits,
                  public testing::WithParamInterface<StackEnvironment> {};

TEST_P(StackNeed, RefusalsNameOneNeedAboveTheLimitAndThatNeedStarts) {
  if (support::runs_under_emulator()) {
    GTEST_SKIP() << "under an emulator the stack is the emulator's";
  }
  constexpr int kTries = 8;
  constexpr int kLimits = 16;
  const StackEnvironment& row = GetParam();
  support::Launch launch;
  launch.directory = dir_;
  launch.arguments = {"-?"};
  launch.empty_environment = true;
  if (row.bytes > 0) {
    launch.environment = {"FILL=" + std::string(row.bytes, 'x')};
  }
  // The run under limit_kib KiB: its need when refused, 0 when it started.
  const auto need_under = [&](rlim_t limit_kib) -> long {
    launch.limits = {{RLIMIT_STACK, limit_kib * 1024}};
    const support::Outcome outcome = support::run(launch, kAbortLimitSeconds);
    if (outcome.exited && outcome.exit_code == 0 &&
        outcome.output == "Quillaverdin: Simple disk test utility\r\n") {
      return 0;
    }
    const std::string refusal =
        "Panic! The stack size limit of " + std::to_string(limit_kib) +
        " KiB is too small: this program needs ";
    long need = -1;
    if (outcome.exited && outcome.exit_code == 1 &&
        outcome.output.compare(0, refusal.size(), refusal) == 0) {
      need = std::strtol(outcome.output.c_str() + refusal.size(), nullptr, 10);
    }
    EXPECT_TRUE(need > 0 && outcome.output == refusal + std::to_string(need) +
                                                  " KiB\r\n\r\n")
        << "under " << limit_kib << " KiB: " << support::describe(outcome)
        << ": " << outcome.output;
    return need;
  };

  const rlim_t lowest = row.bytes / 1024 + 20;
  std::vector<std::pair<long, long>> table;  // limit and need, in KiB
  for (rlim_t limit = lowest; limit < lowest + kLimits; ++limit) {
    for (int i = 0; i < kTries; ++i) {
      table.emplace_back(static_cast<long>(limit), need_under(limit));
    }
  }
  long named = 0;
  for (const auto& [limit, need] : table) {
    if (need > 0) named = std::max(named, need);
  }
  ASSERT_GT(named, 0) << "no limit from " << lowest << " KiB was refused";
  ASSERT_LT(named, static_cast<long>(lowest + kLimits))
      << "no limit up to " << lowest + kLimits - 1
      << " KiB started; the need named is " << named;
  for (const auto& [limit, need] : table) {
    if (limit < named) {
      EXPECT_EQ(need, named) << "under " << limit << " KiB";
    } else {
      EXPECT_EQ(need, 0) << "under " << limit << " KiB, not below the need of "
                         << named << " KiB named";
    }
  }
  for (int i = 0; i < 4 * kTries; ++i) {
    EXPECT_EQ(need_under(static_cast<rlim_t>(named)), 0)
        << "ulimit -s " << named << ", the need named, try " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(RealBinary, StackNeed,
                         testing::ValuesIn(kStackEnvironments),
                         support::RowName());

// 32 KiB is enough for the main thread but less than a worker needs at its
// deepest: with every read failing (strace: nothing else makes the real
// binary's reads fail throughout), keys never differ, every partition
// leaves all its blocks on one side, and the sort recurses once per block,
// printing a failure line at the bottom. The workers' stacks must not
// follow the limit down.
TEST_F(Limits, SmallStackLimitLeavesTheWorkersTheirStacks) {
  if (support::skip_without_injection()) return;
  // strace counts each thread's calls; a worker's first reads are those of
  // its sort, after the loader's in the main thread.
  const int loader_reads = support::loader_reads();
  ASSERT_GE(loader_reads, 0);
  const int first_failing = loader_reads + 1;
  support::Launch launch;
  launch.empty_environment = true;
  launch.limits = {{RLIMIT_STACK, 32 * 1024}};
  launch.wrapper =
      support::strace_wrapper({{"pread64", "error=EIO", first_failing, 1}});
  const support::Outcome outcome = run_limited(launch, kRunLimitSeconds);

  support::ReportFigures report;
  std::vector<std::string> failures;
  ASSERT_TRUE(support::parse_finished_run(outcome.output, &report, &failures))
      << outcome.output.substr(0, 4096);
  const long long failed = support::take_failure_lines(
      &failures, "ReadFile failed: ", "Input/output error");
  EXPECT_EQ(failures, std::vector<std::string>{}) << "other failure lines";
  EXPECT_EQ(report.reads, 4LL * (first_failing - 1));
  support::expect_sort_counts(report.reads + failed, report.writes);
}

// --- a CPU-time limit ---

// As "ulimit -S -t 1; ulimit -H -t 60", output to a file: the soft limit
// raises SIGXCPU, which the program takes; the hard one, where they are
// equal (bash's "ulimit -t 1" sets both), is the kernel's SIGKILL, which
// nothing takes. The limit is one second of CPU time, counted from the
// start of the process: perl spends 0.9 s of it before it becomes the
// program, so the limit falls in the preparation, whatever the machine.
// The program dies of SIGXCPU once it has written what it printed, and
// leaves no core file in the directory under test.
TEST_F(Limits, CpuTimeLimitWritesTheOutputAndLeavesNoCore) {
  const std::string perl = support::find_program("perl");
  if (perl.empty()) {
    return support::skip_for_missing(
        "perl is not installed (Debian perl-base)");
  }
  const std::string report = output_dir() + "/r.txt";
  const int created = open(report.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(created, 0) << report;
  close(created);

  support::Launch launch;
  launch.directory = dir_;
  launch.output = support::Output::kFile;
  launch.output_path = report;
  launch.limits = {kCoresAllowed, {RLIMIT_CPU, 1, 60}};
  // perl spends most of the 1 s limit first, so that it falls while the
  // program runs. What is left must cover the program's start up to its
  // handlers: about a millisecond natively, but an emulator translating
  // the loader and the C library takes some 40 ms of CPU. With perl's own
  // start counted in and the limit checked only at clock ticks, the tenth
  // of a second that 0.9 leaves once proved too little under one; and a
  // limit that falls before the handlers tests nothing but the default
  // action.
  const char* spin = support::runs_under_emulator() ? "0.4" : "0.9";
  launch.wrapper = {perl, "-e",
                    std::string("1 while (times)[0] + (times)[1] < ") + spin +
                        "; exec @ARGV"};
  const support::Outcome outcome = support::run(launch, kAbortLimitSeconds);
  const std::string written = support::file_contents(report);

  std::cout << support::describe(outcome) << " after " << outcome.seconds
            << " s\n";
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.signal, SIGXCPU) << support::describe(outcome);
  // The limit falls before the files are full or, on a fast machine, just
  // after.
  const std::vector<std::string> lines = support::crlf_lines(written);
  std::vector<std::string> expected = support::started_patterns();
  const std::size_t preparing = support::preparation_patterns().size();
  EXPECT_TRUE(lines.size() == preparing || lines.size() == expected.size())
      << written;
  expected.resize(std::min(lines.size(), expected.size()));
  EXPECT_TRUE(support::expect_lines_match(lines, 0, expected));
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

}  // namespace
