// Signals on the real binary while it prepares its scratch files and while
// it sorts them: it stops within two seconds and dies of that signal,
// everything it printed before is exactly what a run prints up to that
// point, and no scratch file is left. Output goes to a terminal, where each
// line arrives when printed and tells the phase; one case uses a pipe, where
// output is buffered and must still come out when a termination signal ends
// the run.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_output.h"
#include "support/scratch_files.h"
#include "support/subprocess.h"
#include "support/tables.h"

namespace {

constexpr double kPhaseLimitSeconds = 120;
// The program must stop within two seconds of the signal. Reaping it can
// take longer: the last close of its nameless scratch files frees 1 GiB,
// and on a volume mounted with "discard" the kernel issues the discards in
// the exiting process (seen taking up to 2.4 s on a busy virtual disk).
constexpr double kStopLimitSeconds = 2;
constexpr double kReapLimitSeconds = 30;
constexpr long long kScratchFileSize = 256LL * 1048576;

// Preparation: at once on the waiting line, when the workers have only just
// started; filling: once all four scratch files exist, so that there are
// files to clean up; timed: during the sort.
enum class Phase { kPreparation, kFilling, kTimed };

struct SignalCase {
  const char* name;
  int signal;
  Phase phase;
  support::Output output;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

const SignalCase kCases[] = {
    {"IntWhilePreparing", SIGINT, Phase::kPreparation,
     support::Output::kTerminal},
    {"TermWhilePreparing", SIGTERM, Phase::kPreparation,
     support::Output::kTerminal},
    {"HupWhilePreparing", SIGHUP, Phase::kPreparation,
     support::Output::kTerminal},
    {"KillWhilePreparing", SIGKILL, Phase::kPreparation,
     support::Output::kTerminal},
    {"IntWhileFilling", SIGINT, Phase::kFilling, support::Output::kTerminal},
    {"TermWhileFilling", SIGTERM, Phase::kFilling,
     support::Output::kTerminal},
    {"HupWhileFilling", SIGHUP, Phase::kFilling, support::Output::kTerminal},
    {"KillWhileFilling", SIGKILL, Phase::kFilling,
     support::Output::kTerminal},
    {"IntWhileTimed", SIGINT, Phase::kTimed, support::Output::kTerminal},
    {"TermWhileTimed", SIGTERM, Phase::kTimed, support::Output::kTerminal},
    {"HupWhileTimed", SIGHUP, Phase::kTimed, support::Output::kTerminal},
    {"KillWhileTimed", SIGKILL, Phase::kTimed, support::Output::kTerminal},
    // Buffered output must still come out on a termination signal.
    {"TermWhileTimedOnPipe", SIGTERM, Phase::kTimed, support::Output::kPipe},
};

// Read calls pid has made so far (the "syscr" line of /proc/<pid>/io);
// -1 when it cannot be told.
long long read_calls(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  long long count = -1;
  while (io >> name >> count) {
    if (name == "syscr:") return count;
  }
  return -1;
}

// The preparation reads nothing once the loader is done, and the workers'
// first reads follow "Starting the test": more reads than when the files
// were full mean the timed phase has begun and that line is printed.
bool wait_for_timed_reads(pid_t pid, long long after, double seconds) {
  const double deadline = support::monotonic_seconds() + seconds;
  while (read_calls(pid) <= after) {
    if (support::monotonic_seconds() >= deadline) return false;
    usleep(1000);
  }
  return true;
}

class Signals : public testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    dir_ = support::make_scratch_dir("signals");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { support::remove_tree(dir_); }
  std::string dir_;
};

TEST_P(Signals, DiesOfSignalPromptlyAndLeavesNothing) {
  const SignalCase& c = GetParam();
  support::Launch launch;
  launch.directory = dir_;
  launch.output = c.output;
  support::Child child = support::spawn(launch);
  ASSERT_GT(child.pid, 0);

  std::vector<std::string> printed_so_far = support::started_patterns();
  std::string seen;
  bool in_phase = false;
  if (c.output == support::Output::kPipe) {
    // Nothing arrives before exit, so the phase shows in the process: once
    // all four files are full the controller starts the sort, whose reads
    // show that it has.
    in_phase = support::wait_for_scratch_files(
        child.pid, dir_, 4, kScratchFileSize, kPhaseLimitSeconds);
    const long long filled = read_calls(child.pid);
    in_phase = in_phase && filled >= 0 &&
               wait_for_timed_reads(child.pid, filled, kPhaseLimitSeconds);
  } else if (c.phase != Phase::kTimed) {
    in_phase = support::read_until(
        child, "Waiting for threads to initialise ...\r\n", kPhaseLimitSeconds,
        &seen);
    if (in_phase && c.phase == Phase::kFilling) {
      in_phase = support::wait_for_scratch_files(child.pid, dir_, 4, 0,
                                                 kPhaseLimitSeconds);
    }
    printed_so_far.resize(printed_so_far.size() - 3);  // up to the waiting line
  } else {
    in_phase = support::read_until(child, "Starting the test\r\n",
                                   kPhaseLimitSeconds, &seen);
  }
  double stopped_after = -1;
  if (in_phase) {
    kill(child.pid, c.signal);
    stopped_after = support::wait_until_stopped(child.pid, kReapLimitSeconds);
  }
  const support::Outcome outcome =
      support::finish(child, in_phase ? kReapLimitSeconds : 0, seen);
  ASSERT_TRUE(in_phase) << "the phase never came; output:\n" << outcome.output;

  std::cout << support::describe(outcome) << "; stopped " << stopped_after
            << " s and reaped " << stopped_after + outcome.seconds
            << " s after the signal\n";
  ASSERT_FALSE(outcome.timed_out)
      << "still there " << kReapLimitSeconds << " s after the signal";
  EXPECT_EQ(outcome.signal, c.signal) << support::describe(outcome);
  EXPECT_GE(stopped_after, 0.0) << "never stopped";
  EXPECT_LT(stopped_after, kStopLimitSeconds);
  // Also shows that the signal came in the phase intended: a later phase
  // would have printed more.
  const std::vector<std::string> lines = support::crlf_lines(outcome.output);
  EXPECT_TRUE(support::expect_lines_match(lines, 0, printed_so_far));
  EXPECT_EQ(lines.size(), printed_so_far.size()) << outcome.output;
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    RealBinary, Signals, testing::ValuesIn(kCases),
    support::RowName());

}  // namespace
