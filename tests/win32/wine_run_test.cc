// The cross-built Windows program under Wine, started from Linux: a whole
// run with its output exact to the byte and its start time in the local
// zone; its scratch files as the system holds them (uncached, and out of
// every other program's reach); and runs ended while they hold their
// scratch files, by the kill that TerminateProcess amounts to and by
// Ctrl-C, and by Ctrl-C while the program waits on a full pipe. Under Wine
// the scratch files have their names in the directory while they are
// open, so whether they are held, and gone, shows there.
//
// Under Wine the files go through the page cache: a run takes about a
// second, and its figures say nothing of a disk.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_output.h"
#include "support/scratch_dir.h"
#include "support/subprocess.h"
#include "win32/wine_terminal.h"

namespace {

constexpr double kRunLimitSeconds = 300;
// wineserver closes a killed program's files once it has noticed the end,
// which takes it a moment.
constexpr double kGoneLimitSeconds = 30;
constexpr int kStopAttempts = 3;
// The low byte of STATUS_CONTROL_C_EXIT, 0xC000013A, as a Linux parent sees
// a Windows exit status.
constexpr int kControlCExit = 0x3A;
// Ctrl-C must end the program at once, whatever its output waits on; a
// program that does not is taken for hung after this.
constexpr double kEndLimitSeconds = 10;
// Wine's NtCreateFile options for an unbuffered, delete-on-close file.
constexpr unsigned long kNoIntermediateBuffering = 0x8;
constexpr unsigned long kDeleteOnClose = 0x1000;

bool wait_until_empty(const std::string& dir, double seconds) {
  const double deadline = support::monotonic_seconds() + seconds;
  while (!support::list_dir(dir).empty()) {
    if (support::monotonic_seconds() >= deadline) return false;
    usleep(10000);
  }
  return true;
}

std::string names_in(const std::string& dir) {
  std::string names;
  for (const std::string& name : support::list_dir(dir)) names += " " + name;
  return names.empty() ? " none" : names;
}

// Starts the program and stops it (SIGSTOP) as soon as its first scratch
// file shows: stopped, it holds at least one (*held) until it is killed.
// The program gets there within a second and holds its files for about
// another; should it end between the sight of a file and the stop, it is
// started again. A pid of -1, with a failure added, if it never was.
support::Child stopped_holding_files(const support::Launch& launch,
                                     std::size_t* held) {
  for (int attempt = 0; attempt < kStopAttempts; ++attempt) {
    support::Child child = support::spawn(launch);
    if (child.pid < 0) return child;
    const double deadline = support::monotonic_seconds() + kRunLimitSeconds;
    int status = 0;
    bool ended = false;
    while (support::list_dir(launch.directory).empty() && !ended) {
      ended = waitpid(child.pid, &status, WNOHANG) == child.pid ||
              support::monotonic_seconds() >= deadline;
      usleep(500);
    }
    if (!ended) {
      kill(child.pid, SIGSTOP);
      // Stopped, or ended before the stop took.
      ended = waitpid(child.pid, &status, WUNTRACED) != child.pid ||
              !WIFSTOPPED(status);
    }
    if (!ended) {
      *held = support::list_dir(launch.directory).size();
      if (*held > 0) return child;
      kill(child.pid, SIGKILL);
    }
    support::finish(child, kRunLimitSeconds);
    std::cout << "attempt " << attempt + 1
              << ": the program ended before it was seen holding a file\n";
  }
  ADD_FAILURE() << "the program never held a scratch file long enough to "
                   "be stopped";
  return support::Child{};
}

// Output cut off at some point of the preparation: at least the opening,
// which is printed before any scratch file exists, and then what a run
// prints up to its timed phase, in order and nothing else.
void expect_preparation_so_far(const std::string& output) {
  const std::vector<std::string> lines = support::crlf_lines(output);
  std::vector<std::string> patterns = support::started_patterns();
  EXPECT_GE(lines.size(), support::opening_patterns().size()) << output;
  EXPECT_LE(lines.size(), patterns.size()) << output;
  if (lines.size() < patterns.size()) patterns.resize(lines.size());
  EXPECT_TRUE(support::expect_lines_match(lines, 0, patterns)) << output;
}

class WineRun : public support::ScratchDirectory {};

// Output to a file (a disk file to Windows, so buffered): the whole
// report, every line ending in CR LF.
TEST_F(WineRun, WholeRunPrintsTheExactReportAndLeavesNothing) {
  support::Launch launch;
  launch.directory = dir_;
  launch.output = support::Output::kFile;
  launch.output_path = output_dir() + "/output";
  launch.environment = {support::kOddZone};
  ASSERT_TRUE(std::ofstream(launch.output_path).good());
  const std::time_t launched = std::time(nullptr);
  const support::Outcome outcome = support::run(launch, kRunLimitSeconds);
  const std::string output = support::file_contents(launch.output_path);

  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 0) << output;
  std::cout << output << "whole run under Wine: " << outcome.seconds
            << " s\n";
  support::ReportFigures report;
  ASSERT_TRUE(support::parse_clean_run(output, &report)) << output;
  support::expect_sort_counts(report.reads, report.writes);
  EXPECT_LE(static_cast<double>(report.test_seconds), outcome.seconds);
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
  // The start time is the local time of day, read during the run.
  const long late_by = support::start_time_lateness(output, launched);
  EXPECT_GE(late_by, 0);
  EXPECT_LE(static_cast<double>(late_by), outcome.seconds + 1)
      << "printed start time is not the local time in " << support::kOddZone;
}

// On a terminal Wine gives the program a console, and each message is
// written at once: the lines printed before the kill are there although
// the kill leaves no moment to write anything more. The files go with the
// program.
TEST_F(WineRun, KilledWhileHoldingItsFilesLeavesNothing) {
  support::Launch launch;
  launch.directory = dir_;
  launch.output = support::Output::kTerminal;
  std::size_t held = 0;
  support::Child child = stopped_holding_files(launch, &held);
  ASSERT_GT(child.pid, 0);
  std::cout << "stopped holding " << held << " scratch files\n";
  kill(child.pid, SIGKILL);
  const support::Outcome outcome = support::finish(child, kRunLimitSeconds);

  EXPECT_EQ(outcome.signal, SIGKILL) << support::describe(outcome);
  expect_preparation_so_far(support::without_console_controls(outcome.output));
  EXPECT_TRUE(wait_until_empty(dir_, kGoneLimitSeconds))
      << "left after the kill:" << names_in(dir_);
}

// On a pipe output is buffered, and Ctrl-C (SIGINT, which Wine turns into
// the console's control event) must still deliver it, end the program as
// interrupted, not as a finished run, and take the files with it.
TEST_F(WineRun, CtrlCDeliversTheBufferedOutputAndLeavesNothing) {
  support::Launch launch;
  launch.directory = dir_;
  std::size_t held = 0;
  support::Child child = stopped_holding_files(launch, &held);
  ASSERT_GT(child.pid, 0);
  std::cout << "stopped holding " << held << " scratch files\n";
  kill(child.pid, SIGINT);
  kill(child.pid, SIGCONT);
  const support::Outcome outcome = support::finish(child, kRunLimitSeconds);

  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, kControlCExit);
  expect_preparation_so_far(outcome.output);
  EXPECT_TRUE(wait_until_empty(dir_, kGoneLimitSeconds))
      << "left after Ctrl-C:" << names_in(dir_);
}

// Wine's trace of each NtCreateFile of a scratch file (a name of 32 hex
// digits): the name, and its sharing and options words.
struct TracedCreate {
  std::string name;
  unsigned long sharing = 0;
  unsigned long options = 0;
};

std::vector<TracedCreate> traced_scratch_creates(const std::string& trace) {
  std::vector<TracedCreate> creates;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(":NtCreateFile ") == std::string::npos) continue;
    const std::size_t name_end = line.find("\" objattr=");
    const std::size_t name_start = line.rfind('\\', name_end);
    const std::size_t sharing = line.find(" sharing=");
    const std::size_t options = line.find(" options=");
    if (name_end == std::string::npos || name_start == std::string::npos ||
        sharing == std::string::npos || options == std::string::npos) {
      continue;
    }
    const std::string name =
        line.substr(name_start + 1, name_end - name_start - 1);
    if (name.size() != 32 ||
        name.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
      continue;
    }
    creates.push_back(
        {name, std::strtoul(line.c_str() + sharing + 9, nullptr, 16),
         std::strtoul(line.c_str() + options + 9, nullptr, 16)});
  }
  return creates;
}

// While the run holds its scratch files, Wine's trace shows each created
// uncached, delete-on-close and shared with nobody, and another program
// that reaches for one (tests/win32/scratch_probe.cc) is refused whether
// it would read, write or delete it.
TEST_F(WineRun, HeldScratchFilesAreUncachedAndOutOfOtherProgramsReach) {
  const std::string trace_dir = support::make_scratch_dir("wine-trace");
  ASSERT_FALSE(trace_dir.empty());
  const std::string trace_path = trace_dir + "/trace";
  support::Launch launch;
  launch.directory = dir_;
  launch.environment = {"QUILLAVERDIN_WINEDEBUG=trace+file"};
  launch.wrapper = {"/bin/sh", "-c", "exec \"$@\" 2>'" + trace_path + "'",
                    "sh"};
  std::size_t held = 0;
  support::Child child = stopped_holding_files(launch, &held);
  ASSERT_GT(child.pid, 0);
  const std::vector<std::string> names = support::list_dir(dir_);
  support::Launch probe;
  probe.binary = QUILLAVERDIN_WINDOWS_PROBE;
  probe.directory = dir_;
  const support::Outcome probed = support::run(probe, kRunLimitSeconds);
  kill(child.pid, SIGKILL);
  support::finish(child, kRunLimitSeconds);
  const std::string trace = support::file_contents(trace_path);
  support::remove_tree(trace_dir);

  EXPECT_TRUE(probed.exited && probed.exit_code == 0)
      << "the probe: " << support::describe(probed);
  std::map<std::string, TracedCreate> created;
  for (const TracedCreate& create : traced_scratch_creates(trace)) {
    created[create.name] = create;
  }
  std::cout << "stopped holding " << names.size() << " scratch files, "
            << created.size() << " traced as created\n";
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    const auto create = created.find(name);
    if (create == created.end()) {
      ADD_FAILURE() << name << ": no NtCreateFile in the trace";
      continue;
    }
    EXPECT_NE(create->second.options & kNoIntermediateBuffering, 0u)
        << name << ": options 0x" << std::hex << create->second.options;
    EXPECT_NE(create->second.options & kDeleteOnClose, 0u)
        << name << ": options 0x" << std::hex << create->second.options;
    EXPECT_EQ(create->second.sharing, 0u) << name;
    for (const char* access : {"read", "write", "delete"}) {
      const std::string refused = name + " " + access + " 32\r\n";
      EXPECT_NE(probed.output.find(refused), std::string::npos)
          << name << ": an open to " << access
          << " was not refused with a sharing violation; the probe said:\n"
          << probed.output;
    }
  }
  EXPECT_TRUE(wait_until_empty(dir_, kGoneLimitSeconds))
      << "left after the kill:" << names_in(dir_);
}

// True when a thread of process pid waits in a write (the system call's
// number for i386 or x86-64) to the file that target describes.
bool waits_writing_to(pid_t pid, const struct stat& target) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const std::string& task : support::list_dir(tasks)) {
    std::ifstream in(tasks + "/" + task + "/syscall");
    long number = -1;
    std::string descriptor;
    if (!(in >> number >> descriptor) || (number != 1 && number != 4)) {
      continue;
    }
    struct stat written {};
    const std::string fd = "/proc/" + std::to_string(pid) + "/fd/" +
                           std::to_string(std::strtol(descriptor.c_str(),
                                                      nullptr, 16));
    if (stat(fd.c_str(), &written) == 0 && written.st_dev == target.st_dev &&
        written.st_ino == target.st_ino) {
      return true;
    }
  }
  return false;
}

// The reader has stopped reading and the pipe is full: the run ends, and
// the program waits in its last write, holding the output's lock. Ctrl-C
// must end it at once all the same, as interrupted, and take nothing more
// than the pipe can hold: here, nothing.
TEST_F(WineRun, CtrlCEndsARunWaitingOnAFullPipeAtOnceAndLeavesNothing) {
  const std::string fifo_dir = support::make_scratch_dir("wine-fifo");
  ASSERT_FALSE(fifo_dir.empty());
  const std::string fifo = fifo_dir + "/output";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'f');
  std::size_t filled = 0;
  for (;;) {
    const ssize_t wrote = write(filler, block.data(), block.size());
    if (wrote <= 0) break;
    filled += static_cast<std::size_t>(wrote);
  }
  close(filler);
  struct stat pipe_stat {};
  ASSERT_EQ(stat(fifo.c_str(), &pipe_stat), 0);

  support::Launch launch;
  launch.directory = dir_;
  launch.output = support::Output::kFile;
  launch.output_path = fifo;
  support::Child child = support::spawn(launch);
  ASSERT_GT(child.pid, 0);
  bool seen_files = false;
  bool waiting = false;
  const double deadline = support::monotonic_seconds() + kRunLimitSeconds;
  siginfo_t end{};
  // Looks for the end without reaping the child: finish() does.
  while (!waiting && support::monotonic_seconds() < deadline &&
         waitid(P_PID, static_cast<id_t>(child.pid), &end,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         end.si_pid == 0) {
    const bool files = !support::list_dir(dir_).empty();
    seen_files = seen_files || files;
    waiting = seen_files && !files && waits_writing_to(child.pid, pipe_stat);
    usleep(10000);
  }
  const double signalled = support::monotonic_seconds();
  kill(child.pid, SIGINT);
  const support::Outcome outcome = support::finish(child, kEndLimitSeconds);
  std::cout << "ended " << support::monotonic_seconds() - signalled
            << " s after Ctrl-C\n";
  std::string after_filler;
  char piece[4096];
  std::size_t drained = 0;
  for (ssize_t got = 1; got > 0;) {
    got = read(reader, piece, sizeof piece);
    for (ssize_t i = 0; i < got; ++i, ++drained) {
      if (drained >= filled) after_filler += piece[i];
    }
  }
  close(reader);
  support::remove_tree(fifo_dir);

  ASSERT_TRUE(waiting) << "the program was never seen waiting in its last "
                          "write with its files gone";
  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, kControlCExit);
  EXPECT_EQ(drained, filled + after_filler.size());
  EXPECT_EQ(after_filler, "") << "the pipe had no room for it";
  EXPECT_TRUE(wait_until_empty(dir_, kGoneLimitSeconds))
      << "left after Ctrl-C:" << names_in(dir_);
}

}  // namespace
