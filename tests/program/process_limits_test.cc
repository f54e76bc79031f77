// The real binary under limits that the shell sets just before it becomes
// the program (ulimit -n, ulimit -s), each with the line the run must give:
// a descriptor limit that leaves no number above standard error, a stack
// size limit too small for the main thread, and stack size limits far
// above and below what the workers need, which must change nothing for
// them. Every run ends by itself with exit 1, leaves nothing behind and,
// with core files allowed, no core file.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "support/missing.h"
#include "support/injected_faults.h"
#include "support/run_output.h"
#include "support/subprocess.h"
#include "support/volumes.h"

namespace {

constexpr double kAbortLimitSeconds = 60;
// Every read failing under strace: quick reads, but 100000 traced calls and
// as many lines.
constexpr double kRunLimitSeconds = 900;

// The programs that run in front of the binary, in its process: env with
// an empty environment where asked, then the shell that runs commands
// (which end in "&&") and execs the binary.
std::vector<std::string> shell_chain(const std::string& commands,
                                     bool no_environment) {
  std::vector<std::string> chain;
  if (no_environment) chain = {support::find_program("env"), "-i"};
  chain.insert(chain.end(),
               {"/bin/sh", "-c", commands + " exec \"$@\"", "sh"});
  return chain;
}

class ProcessLimits : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = support::make_scratch_dir("process-limits");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { support::remove_tree(dir_); }

  // Runs the binary in dir_, cores allowed, after the shell has run
  // commands (which end in "&&"); with an empty environment where asked,
  // so that the stack it takes is the same on every machine. Checks that
  // the run ended by itself, with exit 1, and left nothing.
  support::Outcome run_after(const std::string& commands, bool no_environment,
                             std::vector<std::string> wrapper = {},
                             double seconds = kAbortLimitSeconds,
                             rlim_t file_size = RLIM_INFINITY) {
    support::Launch launch;
    launch.directory = dir_;
    launch.limits = {{RLIMIT_CORE, RLIM_INFINITY},
                     {RLIMIT_FSIZE, file_size}};
    const std::vector<std::string> chain =
        shell_chain(commands, no_environment);
    wrapper.insert(wrapper.end(), chain.begin(), chain.end());
    launch.wrapper = wrapper;
    const support::Outcome outcome = support::run(launch, seconds);
    std::cout << support::describe(outcome) << " after " << outcome.seconds
              << " s\n";
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_TRUE(outcome.exited) << support::describe(outcome);
    EXPECT_EQ(outcome.exit_code, 1) << outcome.output.substr(0, 4096);
    EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
    return outcome;
  }

  std::string dir_;
};

// As "exec 0<&-; ulimit -n 3": only descriptor 0 is free, and a scratch
// file may not keep it (console text would reach it), while no number above
// standard error is allowed. That is the limit on open files, not a file
// system without direct I/O.
TEST_F(ProcessLimits, DescriptorLimitOfThreeGivesItsOwnReason) {
  if (support::probe_direct_io(dir_) != support::DirectIo::kAccepted) {
    GTEST_SKIP() << "the build volume does not take direct I/O";
  }
  const support::Outcome outcome =
      run_after("exec 0<&- && ulimit -n 3 &&", false);

  EXPECT_EQ(support::expect_aborted_run(outcome.output, "Too many open files")
                .panics,
            4)
      << outcome.output;
}

// Below about 14 KiB the dynamic loader itself overflows, before the
// program has any say (the kernel starts the stack up to 8 KiB lower at
// random); 16 KiB lets the loader and the C library start but leaves too
// little for the program. With no environment the stack holds little else.
TEST_F(ProcessLimits, MainThreadStackTooSmallGetsOneLine) {
  if (support::runs_under_emulator()) {
    GTEST_SKIP() << "under an emulator the stack is the emulator's";
  }
  const support::Outcome outcome = run_after("ulimit -s 16 &&", true);

  const std::vector<std::string> lines = support::crlf_lines(outcome.output);
  EXPECT_TRUE(support::expect_lines_match(
      lines, 0,
      {"Panic! The stack size limit of 16 KiB is too small: this program "
       "needs [0-9]+ KiB",
       ""}));
  EXPECT_EQ(lines.size(), 2u) << outcome.output;
}

// 1 TiB: a thread stack of the limit's size cannot be had. The workers must
// start all the same; the file size limit then ends each at its second
// block.
TEST_F(ProcessLimits, HugeStackLimitStillStartsEveryWorker) {
  if (support::runs_under_emulator()) {
    GTEST_SKIP() << "qemu-user starts a host thread of its own for each "
                    "thread, with the stack the limit gives, and aborts "
                    "when it cannot";
  }
  const support::Outcome outcome =
      run_after("ulimit -s 1073741824 &&", false, {}, kAbortLimitSeconds,
                1048576);

  const support::AbortedRun aborted =
      support::expect_aborted_run(outcome.output, "File too large");
  EXPECT_EQ(aborted.unstarted, 0) << outcome.output;
  EXPECT_EQ(aborted.panics, 4) << outcome.output;
}

// 32 KiB is enough for the main thread but less than a worker needs at its
// deepest: with every read failing, keys never differ, every partition
// leaves all its blocks on one side, and the sort recurses once per block,
// printing a failure line at the bottom. The workers' stacks must not
// follow the limit down.
TEST_F(ProcessLimits, SmallStackLimitLeavesTheWorkersTheirStacks) {
  if (support::runs_under_emulator()) {
    GTEST_SKIP() << support::why_no_injection();
  }
  const std::string why = support::why_no_injection();
  if (!why.empty()) return support::skip_for_missing(why);
  // strace counts each thread's calls, and env and the shell are the main
  // thread before the program is, with loaders of their own (the host's,
  // where the program's is a cross loader). A worker's first reads are those
  // of its sort.
  const int loader_reads =
      support::loader_reads(shell_chain("ulimit -s 32 &&", true));
  ASSERT_GE(loader_reads, 0);
  const int first_failing = loader_reads + 1;
  const support::Outcome outcome = run_after(
      "ulimit -s 32 &&", true,
      support::strace_wrapper({{"pread64", "error=EIO", first_failing, 1}}),
      kRunLimitSeconds);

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

}  // namespace
