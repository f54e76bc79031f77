// The cross-built Windows program under Wine, started from Linux: a whole
// run with its output exact to the byte, and runs ended while they hold
// their scratch files, by the kill that TerminateProcess amounts to and by
// Ctrl-C. Under Wine the scratch files have their names in the directory
// while they are open, so whether they are held, and gone, shows there.
//
// Under Wine the files go through the page cache: a run takes about a
// second, and its figures say nothing of a disk.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_output.h"
#include "support/subprocess.h"

namespace {

constexpr double kRunLimitSeconds = 300;
// wineserver closes a killed program's files once it has noticed the end,
// which takes it a moment.
constexpr double kGoneLimitSeconds = 30;
constexpr int kStopAttempts = 3;
// The low byte of STATUS_CONTROL_C_EXIT, 0xC000013A, as a Linux parent sees
// a Windows exit status.
constexpr int kControlCExit = 0x3A;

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

// What a Linux terminal receives from Wine's console without the console's
// control sequences (ESC [ ... and ESC ] ... BEL), which Wine adds around
// each write to show and hide the cursor.
std::string without_console_controls(const std::string& output) {
  std::string text;
  for (std::size_t at = 0; at < output.size(); ++at) {
    if (output[at] != '\x1b' || at + 1 >= output.size()) {
      text += output[at];
      continue;
    }
    at += 1;
    if (output[at] == '[') {
      while (at + 1 < output.size() &&
             !(output[at + 1] >= 0x40 && output[at + 1] <= 0x7E)) {
        at += 1;
      }
      at += 1;
    } else if (output[at] == ']') {
      while (at + 1 < output.size() && output[at + 1] != '\a') at += 1;
      at += 1;
    }
  }
  return text;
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

std::string contents_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class WineRun : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = support::make_scratch_dir("wine-run");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { support::remove_tree(dir_); }
  std::string dir_;
};

// Output to a file (a disk file to Windows, so buffered): the whole
// report, every line ending in CR LF.
TEST_F(WineRun, WholeRunPrintsTheExactReportAndLeavesNothing) {
  const std::string output_dir = support::make_scratch_dir("wine-output");
  ASSERT_FALSE(output_dir.empty());
  support::Launch launch;
  launch.directory = dir_;
  launch.output = support::Output::kFile;
  launch.output_path = output_dir + "/output";
  ASSERT_TRUE(std::ofstream(launch.output_path).good());
  const support::Outcome outcome = support::run(launch, kRunLimitSeconds);
  const std::string output = contents_of(launch.output_path);
  support::remove_tree(output_dir);

  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 0) << output;
  std::cout << output << "whole run under Wine: " << outcome.seconds
            << " s\n";
  support::ReportFigures report;
  ASSERT_TRUE(support::parse_clean_run(output, &report)) << output;
  support::expect_sort_counts(report.reads, report.writes);
  EXPECT_LE(static_cast<double>(report.test_seconds), outcome.seconds);
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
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
  expect_preparation_so_far(without_console_controls(outcome.output));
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

}  // namespace
