// The Windows program under Wine in a console window of its own, and in
// one it shares or with its input or output elsewhere. Started by Wine
// from a terminal that is both its input and its output, the program is
// the only process of its console (GetConsoleProcessList: 1), as when
// Explorer starts it: it ends with one more line asking for Enter and
// waits for it, whatever the run's outcome, and Ctrl-C meanwhile still
// ends it at once. Started by cmd in the same terminal it shares cmd's
// console, and with its output to a file or a pipe, or its input not the
// terminal, it neither asks nor waits, and prints what it always did.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/run_output.h"
#include "support/scratch_dir.h"
#include "support/subprocess.h"
#include "support/tables.h"
#include "win32/wine_terminal.h"

namespace {

constexpr double kRunLimitSeconds = 300;
// A program that should end by itself, or at once on Enter or Ctrl-C, and
// has not after this is taken for hung.
constexpr double kEndLimitSeconds = 30;
// How long a program that asked for Enter must go on waiting for it.
constexpr unsigned kStillWaitingMicroseconds = 2000000;
// The low byte of STATUS_CONTROL_C_EXIT, as a Linux parent sees it.
constexpr int kControlCExit = 0x3A;
const std::string kUsage = "Quillaverdin: Simple disk test utility\r\n";

// The program as cmd's command line names it: by its path on drive Z:,
// which Wine gives the Linux root.
std::string windows_path(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

class WineConsole : public support::ScratchDirectory {
 protected:
  // The program in dir_ on a terminal that is its input and output, as a
  // console window of its own is, read until it asks for Enter (*asked)
  // or ends; *seen is what it printed so far.
  support::Child started_alone(const std::vector<std::string>& arguments,
                               std::string* seen, bool* asked) {
    support::Launch launch;
    launch.directory = dir_;
    launch.arguments = arguments;
    launch.output = support::Output::kTerminal;
    launch.input_from_terminal = true;
    support::Child child = support::spawn(launch);
    *asked = child.pid > 0 && support::read_until(child, support::kPressEnter,
                                                  kRunLimitSeconds, seen);
    return child;
  }
};

struct OwnConsoleRow {
  const char* name;
  std::vector<std::string> arguments;
  int exit_code;
};

void PrintTo(const OwnConsoleRow& row, std::ostream* out) { *out << row.name; }

class WineOwnConsole : public WineConsole,
                       public testing::WithParamInterface<OwnConsoleRow> {};

// Everything the run prints comes first, then the line, and the program
// waits until Enter is typed, then ends with the run's status.
TEST_P(WineOwnConsole, WaitsForEnterAfterEverythingElse) {
  std::string seen;
  bool asked = false;
  support::Child child = started_alone(GetParam().arguments, &seen, &asked);
  ASSERT_GT(child.pid, 0);
  usleep(kStillWaitingMicroseconds);
  // Still running (looked at without reaping it: finish() does).
  siginfo_t end{};
  const bool waited = waitid(P_PID, static_cast<id_t>(child.pid), &end,
                             WEXITED | WNOHANG | WNOWAIT) == 0 &&
                      end.si_pid == 0;
  ASSERT_EQ(write(child.output_fd, "\r", 1), 1);
  const support::Outcome outcome =
      support::finish(child, kEndLimitSeconds, seen);

  ASSERT_TRUE(asked) << support::describe(outcome) << ":\n" << outcome.output;
  EXPECT_TRUE(waited) << "the program did not wait for Enter";
  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, GetParam().exit_code);
  std::string after;
  const std::string before = support::before_press_enter(
      support::without_console_controls(outcome.output), &after);
  EXPECT_TRUE(after.empty() || after == "\r\n") << "after the line: " << after;
  if (GetParam().arguments.empty()) {
    support::ReportFigures report;
    EXPECT_TRUE(support::parse_clean_run(before, &report)) << before;
  } else {
    EXPECT_EQ(before, kUsage);
  }
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, WineOwnConsole,
    testing::Values(OwnConsoleRow{"Report", {}, 0},
                    OwnConsoleRow{"Usage", {"/?"}, 0},
                    OwnConsoleRow{"BadCommandLine", {"/x"}, 2}),
    support::RowName());

// Ctrl-C (SIGINT, which Wine turns into the console's control event) ends
// the wait at once, as interrupted.
TEST_F(WineConsole, CtrlCWhileWaitingForEnterEndsTheProgramAtOnce) {
  std::string seen;
  bool asked = false;
  support::Child child = started_alone({"/x"}, &seen, &asked);
  ASSERT_GT(child.pid, 0);
  kill(child.pid, SIGINT);
  const support::Outcome outcome =
      support::finish(child, kEndLimitSeconds, seen);

  ASSERT_TRUE(asked) << support::describe(outcome) << ":\n" << outcome.output;
  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, kControlCExit);
}

// Where the output lands, and what lands there: the terminal, seen
// without the console's controls, or a file of the test's.
enum class Landing { kTerminal, kFile };

struct SharedRow {
  const char* name;
  Landing landing;
  bool from_cmd;      // started by cmd /c in the terminal
  bool input_closed;  // no input at all, not the terminal
  const char* redirect;  // shell words sending the output to "$out"
};

void PrintTo(const SharedRow& row, std::ostream* out) { *out << row.name; }

class WineSharedConsole : public WineConsole,
                          public testing::WithParamInterface<SharedRow> {};

// No line and no wait: the run ends by itself, no Enter typed, and its
// output is the usage line, byte for byte.
TEST_P(WineSharedConsole, NeitherAsksNorWaits) {
  const SharedRow& row = GetParam();
  const std::string out = output_dir() + "/output";
  support::Launch launch;
  launch.directory = dir_;
  launch.arguments = {"/?"};
  launch.output = support::Output::kTerminal;
  launch.input_from_terminal = !row.input_closed;
  launch.input_closed = row.input_closed;
  if (row.from_cmd) {
    launch.binary = "cmd";
    launch.arguments = {"/c", windows_path(QUILLAVERDIN_BINARY), "/?"};
  }
  if (row.redirect != nullptr) {
    launch.wrapper = {"/bin/bash", "-o", "pipefail", "-c",
                      std::string("out='") + out + "'; " + row.redirect,
                      "bash"};
  }
  const support::Outcome outcome = support::run(launch, kEndLimitSeconds);

  ASSERT_TRUE(outcome.exited) << support::describe(outcome) << ":\n"
                              << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0);
  const std::string terminal =
      support::without_console_controls(outcome.output);
  if (row.landing == Landing::kTerminal) {
    EXPECT_EQ(terminal, kUsage);
  } else {
    EXPECT_EQ(support::file_contents(out), kUsage);
    EXPECT_EQ(terminal, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Callers, WineSharedConsole,
    testing::Values(
        SharedRow{"FromCmd", Landing::kTerminal, true, false, nullptr},
        SharedRow{"InputNotTheConsole", Landing::kTerminal, false, true,
                  nullptr},
        SharedRow{"OutputToAFile", Landing::kFile, false, false,
                  "exec \"$@\" >\"$out\""},
        SharedRow{"OutputToAPipe", Landing::kFile, false, false,
                  "\"$@\" | cat >\"$out\""}),
    support::RowName());

}  // namespace
