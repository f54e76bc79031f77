// The real binary under resource limits, set in its process just before it
// starts: a file size limit, an address space limit, and a limit on the
// user's processes (for another user than root, which it does not bind).
// No limit may kill the run: every worker it stops gets one line with the
// system's reason, the run ends by itself with exit 1 and leaves nothing
// behind, not even a core file.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "support/missing.h"
#include "support/run_output.h"
#include "support/subprocess.h"
#include "support/volumes.h"

namespace {

constexpr double kAbortLimitSeconds = 60;
constexpr rlim_t kMiB = 1048576;
const char* const kNoThread = "Resource temporarily unavailable";

class ResourceLimits : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = support::make_scratch_dir("limits");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    support::remove_tree(dir_);
    support::remove_tree(stage_);
  }

  // Runs launch (in dir_ unless it says otherwise) with the limits and
  // checks that the run ended by itself, with exit 1.
  support::Outcome run_limited(support::Launch launch,
                               const std::vector<support::ResourceLimit>& limits) {
    if (launch.directory == ".") launch.directory = dir_;
    launch.limits = limits;
    const support::Outcome outcome = support::run(launch, kAbortLimitSeconds);
    std::cout << support::describe(outcome) << " after " << outcome.seconds
              << " s\n";
    EXPECT_FALSE(outcome.timed_out) << outcome.output;
    EXPECT_TRUE(outcome.exited) << support::describe(outcome);
    EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
    return outcome;
  }

  std::string dir_;
  std::string stage_;  // under /tmp, for nobody's run
};

// As "ulimit -f 102400": each worker's 101st block would pass the limit.
// Core files are allowed, so a death by SIGXFSZ would leave one here.
TEST_F(ResourceLimits, FileSizeLimitFailsWritesInsteadOfKilling) {
  const support::Outcome outcome = run_limited(
      support::Launch{},
      {{RLIMIT_FSIZE, 100 * kMiB}, {RLIMIT_CORE, RLIM_INFINITY}});

  EXPECT_EQ(support::expect_aborted_run(outcome.output, "File too large")
                .panics,
            4)
      << outcome.output;
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

// As "ulimit -v 16000": too little address space for four workers' thread
// stacks and buffers. Which of them fail, and how, depends on the
// libraries' size; each must say why.
TEST_F(ResourceLimits, AddressSpaceLimitStopsWorkersWithTheirReasons) {
  if (support::runs_under_emulator()) {
    GTEST_SKIP() << "under an emulator the address space is the emulator's, "
                    "which lays out the program's memory itself";
  }
  const std::vector<support::ResourceLimit> limits = {
      {RLIMIT_AS, 16000 * 1024}};
  support::Launch help;
  help.arguments = {"/?"};
  help.limits = limits;
  const support::Outcome probe = support::run(help, kAbortLimitSeconds);
  if (!probe.exited || probe.exit_code != 0) {
    return support::skip_for_missing(
        "the binary cannot even start in 16000 KiB here (" +
        support::describe(probe) + ")");
  }

  const support::Outcome outcome = run_limited(support::Launch{}, limits);

  const support::AbortedRun aborted = support::expect_aborted_run(
      outcome.output, "Cannot allocate memory", kNoThread);
  EXPECT_GT(aborted.unstarted + aborted.panics, 0) << outcome.output;
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

// As "ulimit -u 3" for nobody: the main thread and two workers' threads
// use up the limit (fewer, if nobody runs anything else), so the other
// workers' threads cannot be created. The workers that do start prepare
// their files in a directory of nobody's own.
TEST_F(ResourceLimits, ProcessLimitLeavesWorkersUnstartedWithTheReason) {
  support::Launch launch;
  const std::string why = support::launch_as_nobody(&launch, &stage_);
  if (!why.empty()) return support::skip_for_missing(why);
  const std::string run = stage_ + "/run";
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0) << std::strerror(errno);
  ASSERT_EQ(chown(run.c_str(), launch.uid, launch.gid), 0)
      << std::strerror(errno);
  if (support::probe_direct_io(run) != support::DirectIo::kAccepted) {
    return support::skip_for_missing(
        "the volume of /tmp does not take direct I/O here");
  }
  launch.directory = run;

  const support::Outcome outcome = run_limited(launch, {{RLIMIT_NPROC, 3}});

  const support::AbortedRun aborted =
      support::expect_aborted_run(outcome.output, "", kNoThread);
  EXPECT_GE(aborted.unstarted, 2) << outcome.output;
  EXPECT_EQ(aborted.panics, 0) << outcome.output;
  EXPECT_EQ(support::list_dir(run), std::vector<std::string>{});
}

}  // namespace
