// Signals that end the real binary: it stops within two seconds and dies
// of that very signal, having written exactly what a run prints up to
// that point, and leaves no scratch file and no core file. By signal,
// phase and where output goes: on a terminal each line arrives when
// printed; to a pipe or a file output is buffered and must come out all
// the same, for every signal whose default action ends a process. A
// signal the process was started with ignored stays ignored; signals that
// crowd in end it once, by one of them, with nothing lost; a reader that
// has stopped reading cannot keep a dying process alive. (A CPU-time
// limit's SIGXCPU is among the limits, limits_test.cc.)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_output.h"
#include "support/scratch_dir.h"
#include "support/scratch_files.h"
#include "support/subprocess.h"
#include "support/tables.h"

namespace {

constexpr double kPhaseLimitSeconds = 120;
// The program must stop within two seconds of the signal: the handler
// waits a second at most for a create or a writer to let go. Reaping it
// can take longer: the last close of its nameless scratch files frees
// 1 GiB, and on a volume mounted with "discard" the kernel issues the
// discards in the exiting process (seen taking up to 2.4 s on a busy
// virtual disk).
constexpr double kStopLimitSeconds = 2;
// A hang detector, not a speed check.
constexpr double kEndLimitSeconds = 30;
constexpr long long kOneBlock = 1048576;
constexpr long long kScratchFileSize = 256LL * 1048576;

class ExitSignals : public support::ScratchDirectory {
 protected:
  // Launches in dir_ with cores allowed, so that a core file would show.
  support::Launch launch_here() const {
    support::Launch launch;
    launch.directory = dir_;
    launch.limits = {{RLIMIT_CORE, RLIM_INFINITY}};
    return launch;
  }
};

// Once every worker has written a block of its file, the controller has
// printed everything up to the waiting line, and nothing more until the
// files are full. Output to a pipe is still all in the buffer then.
bool wait_for_preparation(const support::Child& child, const std::string& dir) {
  return support::wait_for_scratch_files(child.pid, dir, 4, kOneBlock,
                                         kPhaseLimitSeconds);
}

void expect_lines(const std::string& output,
                  const std::vector<std::string>& patterns) {
  const std::vector<std::string> lines = support::crlf_lines(output);
  EXPECT_TRUE(support::expect_lines_match(lines, 0, patterns));
  EXPECT_EQ(lines.size(), patterns.size()) << output;
}

// Everything left in a pipe whose writers are gone.
std::string read_to_end(int fd) {
  std::string text;
  char buffer[4096];
  pollfd readable{fd, POLLIN, 0};
  while (poll(&readable, 1, 5000) == 1) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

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

// --- by signal, phase and where output goes ---

// Preparation: on a terminal at once on the waiting line, when the workers
// have only just started; buffered, once every worker has written a block.
// Filling: once all four scratch files exist, so that there are files to
// clean up. Timed: during the sort.
enum class Phase { kPreparation, kFilling, kTimed };

struct SignalRow {
  const char* name;
  int signal;
  Phase phase;
  support::Output output;
  // SIGQUIT asks for a core file; it may keep one where they are allowed,
  // so its run allows none.
  bool core_allowed = true;
};

void PrintTo(const SignalRow& row, std::ostream* out) { *out << row.name; }

constexpr auto kTerminal = support::Output::kTerminal;
constexpr auto kPipe = support::Output::kPipe;

const SignalRow kSignalRows[] = {
    {"IntWhilePreparing", SIGINT, Phase::kPreparation, kTerminal},
    {"TermWhilePreparing", SIGTERM, Phase::kPreparation, kTerminal},
    {"HupWhilePreparing", SIGHUP, Phase::kPreparation, kTerminal},
    {"KillWhilePreparing", SIGKILL, Phase::kPreparation, kTerminal},
    {"IntWhileFilling", SIGINT, Phase::kFilling, kTerminal},
    {"TermWhileFilling", SIGTERM, Phase::kFilling, kTerminal},
    {"HupWhileFilling", SIGHUP, Phase::kFilling, kTerminal},
    {"KillWhileFilling", SIGKILL, Phase::kFilling, kTerminal},
    {"IntWhileTimed", SIGINT, Phase::kTimed, kTerminal},
    {"TermWhileTimed", SIGTERM, Phase::kTimed, kTerminal},
    {"HupWhileTimed", SIGHUP, Phase::kTimed, kTerminal},
    {"KillWhileTimed", SIGKILL, Phase::kTimed, kTerminal},
    // Buffered output must still come out, whichever signal ends the run.
    {"TermWhileTimedOnPipe", SIGTERM, Phase::kTimed, kPipe},
    {"TermWhilePreparingToAFile", SIGTERM, Phase::kPreparation,
     support::Output::kFile},
    {"QuitWhilePreparingOnPipe", SIGQUIT, Phase::kPreparation, kPipe, false},
    {"Usr1WhilePreparingOnPipe", SIGUSR1, Phase::kPreparation, kPipe},
    {"Usr2WhilePreparingOnPipe", SIGUSR2, Phase::kPreparation, kPipe},
    {"PipeWhilePreparingOnPipe", SIGPIPE, Phase::kPreparation, kPipe},
    {"AlrmWhilePreparingOnPipe", SIGALRM, Phase::kPreparation, kPipe},
    {"StkfltWhilePreparingOnPipe", SIGSTKFLT, Phase::kPreparation, kPipe},
    {"IoWhilePreparingOnPipe", SIGIO, Phase::kPreparation, kPipe},
    {"XcpuWhilePreparingOnPipe", SIGXCPU, Phase::kPreparation, kPipe},
    {"VtalrmWhilePreparingOnPipe", SIGVTALRM, Phase::kPreparation, kPipe},
    {"ProfWhilePreparingOnPipe", SIGPROF, Phase::kPreparation, kPipe},
    {"PwrWhilePreparingOnPipe", SIGPWR, Phase::kPreparation, kPipe},
};

// The real-time signals, whose numbers are the C library's to say.
std::vector<SignalRow> signal_rows() {
  std::vector<SignalRow> rows(std::begin(kSignalRows), std::end(kSignalRows));
  rows.push_back({"RtminWhilePreparingOnPipe", SIGRTMIN, Phase::kPreparation,
                  kPipe});
  rows.push_back({"RtmaxWhilePreparingOnPipe", SIGRTMAX, Phase::kPreparation,
                  kPipe});
  return rows;
}

class Signals : public ExitSignals,
                public testing::WithParamInterface<SignalRow> {};

TEST_P(Signals, DiesOfSignalPromptlyAndLeavesNothing) {
  const SignalRow& row = GetParam();
  if (row.signal == SIGRTMAX && support::runs_under_emulator()) {
    GTEST_SKIP() << "qemu-user has no host signal for the program's two "
                    "highest real-time ones: kill refuses SIGRTMAX (EINVAL)";
  }
  const std::string report = output_dir() + "/report.txt";
  support::Launch launch = launch_here();
  if (!row.core_allowed) launch.limits = {{RLIMIT_CORE, 0}};
  launch.output = row.output;
  if (row.output == support::Output::kFile) {
    launch.output_path = report;
    ASSERT_TRUE(std::ofstream(report).good()) << report;
  }
  support::Child child = support::spawn(launch);
  ASSERT_GT(child.pid, 0);

  std::vector<std::string> printed_so_far = support::started_patterns();
  if (row.phase != Phase::kTimed) {
    printed_so_far = support::preparation_patterns();
  }
  std::string seen;
  bool in_phase = false;
  // Buffered, nothing may be read before the end: whatever arrives must
  // come from it.
  const int output = child.output_fd;
  if (row.output != kTerminal) {
    child.output_fd = -1;
    // The phase shows in the process: once all four files are full the
    // controller starts the sort, whose reads show that it has.
    in_phase = wait_for_preparation(child, dir_);
    if (in_phase && row.phase == Phase::kTimed) {
      in_phase = support::wait_for_scratch_files(
          child.pid, dir_, 4, kScratchFileSize, kPhaseLimitSeconds);
      const long long filled = read_calls(child.pid);
      in_phase = in_phase && filled >= 0 &&
                 wait_for_timed_reads(child.pid, filled, kPhaseLimitSeconds);
    }
  } else if (row.phase != Phase::kTimed) {
    in_phase = support::read_until(
        child, "Waiting for threads to initialise ...\r\n",
        kPhaseLimitSeconds, &seen);
    if (in_phase && row.phase == Phase::kFilling) {
      in_phase = support::wait_for_scratch_files(child.pid, dir_, 4, 0,
                                                 kPhaseLimitSeconds);
    }
  } else {
    in_phase = support::read_until(child, "Starting the test\r\n",
                                   kPhaseLimitSeconds, &seen);
  }
  const int kill_error =
      in_phase && kill(child.pid, row.signal) != 0 ? errno : 0;
  const double stopped_after =
      in_phase ? support::wait_until_stopped(child.pid, kEndLimitSeconds)
               : -1;
  child.output_fd = output;
  const support::Outcome outcome =
      support::finish(child, in_phase ? kEndLimitSeconds : 0, seen);
  const std::string written = row.output == support::Output::kFile
                                  ? support::file_contents(report)
                                  : outcome.output;
  ASSERT_TRUE(in_phase) << "the phase never came; output:\n"
                        << outcome.output;
  ASSERT_EQ(kill_error, 0) << "kill: " << std::strerror(kill_error);

  std::cout << support::describe(outcome) << "; stopped " << stopped_after
            << " s and reaped " << stopped_after + outcome.seconds
            << " s after the signal\n";
  ASSERT_FALSE(outcome.timed_out)
      << "still there " << kEndLimitSeconds << " s after the signal";
  EXPECT_EQ(outcome.signal, row.signal) << support::describe(outcome);
  EXPECT_GE(stopped_after, 0.0) << "never stopped";
  EXPECT_LT(stopped_after, kStopLimitSeconds);
  // Also shows that the signal came in the phase intended: a later phase
  // would have printed more.
  expect_lines(written, printed_so_far);
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(RealBinary, Signals, testing::ValuesIn(signal_rows()),
                         support::RowName());

// Started with these ignored (as nohup and "trap ''" do), the program
// leaves them so: they change nothing, and the SIGTERM after them ends it.
TEST_F(ExitSignals, SignalsIgnoredAtStartStayIgnored) {
  support::Launch launch = launch_here();
  launch.wrapper = {"/bin/sh", "-c", "trap '' HUP USR1 ALRM && exec \"$@\"",
                    "sh"};
  support::Child child = support::spawn(launch);
  ASSERT_GT(child.pid, 0);
  const int output = child.output_fd;
  child.output_fd = -1;
  const bool preparing = wait_for_preparation(child, dir_);
  if (preparing) {
    // A standard signal that is not ignored would be taken before the later
    // SIGTERM: pending ones are delivered lowest number first.
    for (const int number : {SIGHUP, SIGUSR1, SIGALRM, SIGTERM}) {
      kill(child.pid, number);
    }
  }
  child.output_fd = output;
  const support::Outcome outcome =
      support::finish(child, preparing ? kEndLimitSeconds : 0);
  ASSERT_TRUE(preparing) << "the preparation never came: "
                         << support::describe(outcome);

  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.signal, SIGTERM) << support::describe(outcome);
  expect_lines(outcome.output, support::preparation_patterns());
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

// --- ending signals that crowd in ---

// How the signals of a row reach the program.
enum class Target { kProcess, kEveryWorkerThread };

struct CrowdedSignals {
  const char* name;
  std::vector<int> signals;  // sent in this order, rounds times over
  int rounds;
  Target target;
  // Tries, each a run of its own: losing the output to signals close
  // together was a matter of microseconds, seen in 1 to 10 % of the runs
  // that met two of them and in nearly every storm.
  int tries;
  // Without a gap, a second signal mostly comes while the first is still
  // on its way: a different one then goes to another thread, a copy of
  // the same is merged with it. Spread, every other try has a gap between
  // two signals, from 25 us to 175 us in turn, so that the copy lands at
  // every moment of the handler that the first one started (it runs for
  // some tens of microseconds once the kernel has woken a thread for it).
  bool spread;
};

void PrintTo(const CrowdedSignals& row, std::ostream* out) { *out << row.name; }

const CrowdedSignals kCrowdedSignals[] = {
    {"SameSignalTwice", {SIGUSR1, SIGUSR1}, 1, Target::kProcess, 400, true},
    {"TermThenHup", {SIGTERM, SIGHUP}, 1, Target::kProcess, 400, false},
    {"FiveDifferentAtOnce", {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGUSR2}, 1,
     Target::kProcess, 400, false},
    {"TermToEachWorkerThread", {SIGTERM}, 1, Target::kEveryWorkerThread, 400,
     false},
    {"StormOfTwoSignals", {SIGUSR1, SIGTERM}, 500, Target::kProcess, 20,
     false},
    {"StormOfOneSignal", {SIGUSR1}, 1000, Target::kProcess, 20, false},
};

class CrowdedEndingSignals
    : public ExitSignals,
      public testing::WithParamInterface<CrowdedSignals> {};

// The program's threads other than its main one: the workers, once they
// prepare.
std::vector<pid_t> worker_threads(pid_t pid) {
  std::vector<pid_t> workers;
  for (const std::string& task :
       support::list_dir("/proc/" + std::to_string(pid) + "/task")) {
    const pid_t id = static_cast<pid_t>(std::stol(task));
    if (id != pid) workers.push_back(id);
  }
  return workers;
}

// Waits, without sleeping: a sleep that short lasts far longer.
void spin_for(double seconds) {
  const double until = support::monotonic_seconds() + seconds;
  while (support::monotonic_seconds() < until) {
  }
}

// Sends the row's signals, gap seconds apart; false, with a failure added,
// where one could not be sent.
bool send_signals(const CrowdedSignals& row, pid_t pid, double gap) {
  const std::vector<pid_t> targets = row.target == Target::kProcess
                                         ? std::vector<pid_t>{pid}
                                         : worker_threads(pid);
  bool first = true;
  for (int round = 0; round < row.rounds; ++round) {
    for (const int number : row.signals) {
      for (const pid_t target : targets) {
        if (!first) spin_for(gap);
        first = false;
        const long sent = row.target == Target::kProcess
                              ? kill(pid, number)
                              : syscall(SYS_tgkill, pid, target, number);
        // ESRCH: the program has ended already, as it should.
        if (sent != 0 && errno != ESRCH) {
          ADD_FAILURE() << "signal " << number << " to " << target << ": "
                        << std::strerror(errno);
          return false;
        }
      }
    }
  }
  return true;
}

// Output to a file, as a service's log: whatever the signals and their
// order, the first one to arrive ends the run, but only once what the run
// had printed is written; no scratch file is left, and the program stops
// as promptly as after a single signal.
TEST_P(CrowdedEndingSignals, WriteTheOutputOnceThenEndByOneOfThem) {
  const CrowdedSignals& row = GetParam();
  if (support::runs_under_emulator()) {
    // Seen with qemu-user 7.2: a signal that reaches a thread while another
    // thread puts the signal back to its default action is delivered to a
    // handler at address 0 (2 runs of 200), and the emulator's own threads
    // are among the process's, killed with a core dump by a signal sent to
    // them.
    GTEST_SKIP() << "qemu-user delivers signals itself, and does not "
                    "survive them crowding in";
  }
  const std::string report = output_dir() + "/report.txt";
  double slowest_stop = 0;
  for (int attempt = 1; attempt <= row.tries; ++attempt) {
    SCOPED_TRACE("try " + std::to_string(attempt) + " of " +
                 std::to_string(row.tries));
    ASSERT_TRUE(std::ofstream(report).good()) << report;
    support::Launch launch = launch_here();
    launch.output = support::Output::kFile;
    launch.output_path = report;
    support::Child child = support::spawn(launch);
    ASSERT_GT(child.pid, 0);
    const bool preparing = wait_for_preparation(child, dir_);
    const double gap =
        row.spread && attempt % 2 == 1 ? (attempt / 2 % 7 + 1) * 25e-6 : 0;
    const bool sent = preparing && send_signals(row, child.pid, gap);
    const double stopped_after =
        sent ? support::wait_until_stopped(child.pid, kEndLimitSeconds) : -1;
    const support::Outcome outcome =
        support::finish(child, sent ? kEndLimitSeconds : 0);
    ASSERT_TRUE(preparing) << "the preparation never came: "
                           << support::describe(outcome);
    ASSERT_TRUE(sent);
    ASSERT_FALSE(outcome.timed_out) << "still there " << kEndLimitSeconds
                                    << " s after the signals";

    EXPECT_NE(std::find(row.signals.begin(), row.signals.end(),
                        outcome.signal),
              row.signals.end())
        << support::describe(outcome);
    EXPECT_GE(stopped_after, 0.0);
    EXPECT_LT(stopped_after, kStopLimitSeconds);
    slowest_stop = std::max(slowest_stop, stopped_after);
    expect_lines(support::file_contents(report),
                 support::preparation_patterns());
    EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
    if (HasFailure()) break;
  }
  std::cout << row.tries << " tries; the slowest stopped " << slowest_stop
            << " s after the first signal\n";
}

INSTANTIATE_TEST_SUITE_P(RealBinary, CrowdedEndingSignals,
                         testing::ValuesIn(kCrowdedSignals),
                         support::RowName());

// --- a reader that has stopped reading ---

struct StalledReader {
  const char* name;
  int signal;
  bool page_free;  // room for one more page in the pipe, or none at all
};

void PrintTo(const StalledReader& row, std::ostream* out) { *out << row.name; }

const StalledReader kStalledReaders[] = {
    {"TermOnAFullPipe", SIGTERM, false},
    {"IntOnAFullPipe", SIGINT, false},
    {"TermWithAPageFree", SIGTERM, true},
};

class StalledReaders : public ExitSignals,
                       public testing::WithParamInterface<StalledReader> {};

// What the pipes of this process get: the binary's pipe is made the same
// way, by the same user.
long pipe_capacity() {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  const long capacity = fcntl(ends[0], F_GETPIPE_SZ);
  close(ends[0]);
  close(ends[1]);
  return capacity;
}

// The pipe is filled before the program starts (by the shell that then
// becomes it) and nobody reads it until the program has ended. The
// handler must write only what the pipe takes at once: nothing, or, with a
// page free, the lines gathered so far, which fit in one page.
TEST_P(StalledReaders, TerminationSignalEndsTheRunAtOnce) {
  const StalledReader& row = GetParam();
  const long capacity = pipe_capacity();
  ASSERT_GT(capacity, 0) << "F_GETPIPE_SZ";
  const long page = sysconf(_SC_PAGESIZE);
  const long filler = row.page_free ? capacity - page : capacity;
  support::Launch launch = launch_here();
  launch.wrapper = {"/bin/sh", "-c",
                    "head -c " + std::to_string(filler) +
                        " /dev/zero && exec \"$@\"",
                    "sh"};
  support::Child child = support::spawn(launch);
  ASSERT_GT(child.pid, 0);
  const int output = child.output_fd;
  child.output_fd = -1;  // finish must not read: that would make room
  const bool preparing = wait_for_preparation(child, dir_);
  if (preparing) kill(child.pid, row.signal);
  const support::Outcome outcome =
      support::finish(child, preparing ? kEndLimitSeconds : 0);
  const std::string written = read_to_end(output);
  close(output);
  ASSERT_TRUE(preparing) << "the preparation never came: "
                         << support::describe(outcome);

  std::cout << support::describe(outcome) << " after " << outcome.seconds
            << " s\n";
  ASSERT_FALSE(outcome.timed_out)
      << "still there " << kEndLimitSeconds << " s after the signal";
  EXPECT_EQ(outcome.signal, row.signal) << support::describe(outcome);
  ASSERT_GE(written.size(), static_cast<std::size_t>(filler));
  EXPECT_EQ(written.substr(0, static_cast<std::size_t>(filler)),
            std::string(static_cast<std::size_t>(filler), '\0'));
  const std::string lines = written.substr(static_cast<std::size_t>(filler));
  if (row.page_free) {
    expect_lines(lines, support::preparation_patterns());
  } else {
    EXPECT_EQ(lines, "");
  }
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(RealBinary, StalledReaders,
                         testing::ValuesIn(kStalledReaders),
                         support::RowName());

}  // namespace
