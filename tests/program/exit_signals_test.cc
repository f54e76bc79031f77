// Signals that end the real binary while its output is buffered (standard
// output a pipe or a file): every signal whose default action ends the
// process must still write the output gathered so far, then end the
// process by that very signal, promptly, with no core file and no scratch
// file left; a signal the process was started with ignored stays ignored;
// a reader that has stopped reading cannot keep a dying process alive; and
// a CPU-time limit ends the run the same way.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "support/missing.h"
#include "support/run_output.h"
#include "support/scratch_files.h"
#include "support/subprocess.h"
#include "support/tables.h"

namespace {

constexpr double kPhaseLimitSeconds = 120;
// A hang detector, not a speed check: the dying process still has to give
// back 1 GiB of scratch files, which a busy disk with discard makes slow.
constexpr double kEndLimitSeconds = 30;
// As after a single signal (signals_test.cc): the handler waits a second
// at most for a create or a writer to let go.
constexpr double kStopLimitSeconds = 2;
constexpr long long kOneBlock = 1048576;

class ExitSignals : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = support::make_scratch_dir("exit-signals");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { support::remove_tree(dir_); }

  // Launches in dir_ with cores allowed, so that a core file would show.
  support::Launch launch_here() const {
    support::Launch launch;
    launch.directory = dir_;
    launch.limits = {{RLIMIT_CORE, RLIM_INFINITY}};
    return launch;
  }

  std::string dir_;
};

// Once every worker has written a block of its file, the controller has
// printed everything up to the waiting line, and nothing more until the
// files are full. Output to a pipe is still all in the buffer then.
bool wait_for_preparation(const support::Child& child, const std::string& dir) {
  return support::wait_for_scratch_files(child.pid, dir, 4, kOneBlock,
                                         kPhaseLimitSeconds);
}

// Everything a run prints up to the waiting line.
std::vector<std::string> printed_while_preparing() {
  std::vector<std::string> patterns = support::started_patterns();
  patterns.resize(patterns.size() - 3);
  return patterns;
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

// --- every signal whose default action ends the process ---

struct EndingSignal {
  const char* name;
  int number;
  // SIGQUIT asks for a core file; it may keep one where they are allowed,
  // so this run allows none.
  bool core_allowed;
};

void PrintTo(const EndingSignal& row, std::ostream* out) { *out << row.name; }

// SIGINT, SIGTERM and SIGHUP are in the signals test; SIGXCPU from a real
// limit is below.
const EndingSignal kEndingSignals[] = {
    {"Quit", SIGQUIT, false},     {"Usr1", SIGUSR1, true},
    {"Usr2", SIGUSR2, true},      {"Pipe", SIGPIPE, true},
    {"Alrm", SIGALRM, true},      {"Stkflt", SIGSTKFLT, true},
    {"Io", SIGIO, true},          {"Xcpu", SIGXCPU, true},
    {"Vtalrm", SIGVTALRM, true},  {"Prof", SIGPROF, true},
    {"Pwr", SIGPWR, true},        {"Rtmin", SIGRTMIN, true},
    {"Rtmax", SIGRTMAX, true},
};

class EndingSignals : public ExitSignals,
                      public testing::WithParamInterface<EndingSignal> {};

TEST_P(EndingSignals, WriteTheBufferedOutputThenEndTheProcess) {
  const EndingSignal& row = GetParam();
  if (row.number == SIGRTMAX && support::runs_under_emulator()) {
    GTEST_SKIP() << "qemu-user has no host signal for the program's two "
                    "highest real-time ones: kill refuses SIGRTMAX (EINVAL)";
  }
  support::Launch launch = launch_here();
  if (!row.core_allowed) launch.limits = {{RLIMIT_CORE, 0}};
  support::Child child = support::spawn(launch);
  ASSERT_GT(child.pid, 0);
  // Read nothing yet: whatever arrives must come from the signal's end.
  const int output = child.output_fd;
  child.output_fd = -1;
  const bool preparing = wait_for_preparation(child, dir_);
  const int kill_error =
      preparing && kill(child.pid, row.number) != 0 ? errno : 0;
  child.output_fd = output;
  const support::Outcome outcome =
      support::finish(child, preparing ? kEndLimitSeconds : 0);
  ASSERT_TRUE(preparing) << "the preparation never came: "
                         << support::describe(outcome);
  ASSERT_EQ(kill_error, 0) << "kill: " << std::strerror(kill_error);

  std::cout << support::describe(outcome) << " after " << outcome.seconds
            << " s\n";
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.signal, row.number) << support::describe(outcome);
  expect_lines(outcome.output, printed_while_preparing());
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(RealBinary, EndingSignals,
                         testing::ValuesIn(kEndingSignals),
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
  expect_lines(outcome.output, printed_while_preparing());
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
  const std::string elsewhere = support::make_scratch_dir("crowded-output");
  ASSERT_FALSE(elsewhere.empty());
  const std::string report = elsewhere + "/report.txt";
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
    std::ifstream file(report, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>()};
    expect_lines(written, printed_while_preparing());
    EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
    if (HasFailure()) break;
  }
  std::cout << row.tries << " tries; the slowest stopped " << slowest_stop
            << " s after the first signal\n";
  support::remove_tree(elsewhere);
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
    expect_lines(lines, printed_while_preparing());
  } else {
    EXPECT_EQ(lines, "");
  }
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(RealBinary, StalledReaders,
                         testing::ValuesIn(kStalledReaders),
                         support::RowName());

// --- a CPU-time limit ---

// As "ulimit -c unlimited; ulimit -S -t 1; ulimit -H -t 60", output to a
// file. The limit is one second of CPU time, counted from the start of the
// process: perl spends 0.9 s of it before it becomes the program, so the
// limit falls in the preparation, whatever the machine. The program dies of
// SIGXCPU once it has written what it printed, and leaves no core file in
// the directory under test.
TEST_F(ExitSignals, CpuTimeLimitWritesTheOutputAndLeavesNoCore) {
  const std::string perl = support::find_program("perl");
  if (perl.empty()) {
    return support::skip_for_missing(
        "perl is not installed (Debian perl-base)");
  }
  const std::string elsewhere = support::make_scratch_dir("cpu-limit-output");
  ASSERT_FALSE(elsewhere.empty());
  const std::string report = elsewhere + "/r.txt";
  const int created = open(report.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(created, 0) << report;
  close(created);

  support::Launch launch = launch_here();
  launch.output = support::Output::kFile;
  launch.output_path = report;
  // perl spends most of the 1 s limit first, so that it falls while the
  // program runs. What is left must cover the program's start up to its
  // handlers: about a millisecond natively, but an emulator translating
  // the loader and the C library takes some 40 ms of CPU. With perl's own
  // start counted in and the limit checked only at clock ticks, the tenth
  // of a second that 0.9 leaves once proved too little under one; and a
  // limit that falls before the handlers tests nothing but the default
  // action.
  const char* spin = support::runs_under_emulator() ? "0.4" : "0.9";
  launch.wrapper = {
      "/bin/sh", "-c",
      "ulimit -S -t 1 && ulimit -H -t 60 && exec " + perl +
          " -e '1 while (times)[0] + (times)[1] < " + spin +
          "; exec @ARGV' \"$@\"",
      "sh"};
  const support::Outcome outcome = support::run(launch, kPhaseLimitSeconds);
  std::ifstream file(report, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(file),
                            std::istreambuf_iterator<char>()};
  support::remove_tree(elsewhere);

  std::cout << support::describe(outcome) << " after " << outcome.seconds
            << " s\n";
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.signal, SIGXCPU) << support::describe(outcome);
  // The limit falls before the files are full or, on a fast machine, just
  // after.
  const std::vector<std::string> lines = support::crlf_lines(written);
  std::vector<std::string> expected = support::started_patterns();
  const std::size_t preparing = printed_while_preparing().size();
  EXPECT_TRUE(lines.size() == preparing || lines.size() == expected.size())
      << written;
  expected.resize(std::min(lines.size(), expected.size()));
  EXPECT_TRUE(support::expect_lines_match(lines, 0, expected));
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

}  // namespace
