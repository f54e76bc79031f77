// The real binary with standard output that cannot take its report: a pipe
// whose reader has gone before any output came, a reader that reads one
// line and goes (a full device: command_line_test.cc). Each run ends by
// itself and does not exit 0, and leaves no scratch file behind.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/subprocess.h"

namespace {

constexpr double kLimitSeconds = 10;

class Output : public support::ScratchDirectory {};

// The reader leaves before any output arrives: the program's first write,
// at exit, meets a pipe with no reader. A help request takes the same way
// out as a whole run's report, and exits 0 unless it notices. The read end
// is closed before the program starts: closed after, it can come too late
// on a busy machine, once the program has written and exited 0.
TEST_F(Output, ToAPipeWithoutReaderFails) {
  support::Launch launch;
  launch.directory = dir_;
  launch.arguments = {"/?"};
  launch.output = support::Output::kPipeWithoutReader;
  const support::Outcome outcome = support::run(launch, kLimitSeconds);

  std::cout << "pipe closed before output: " << support::describe(outcome)
            << "\n";
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_TRUE(outcome.signal == SIGPIPE ||
              (outcome.exited && outcome.exit_code != 0))
      << support::describe(outcome);
}

// As in "quillaverdin | head -n 1". Output to a pipe is written at exit in
// one piece, so the first line arrives together with the rest and the
// reader closes only once everything was written. A run that stops early
// (every worker meets the file size limit at its second block) does the
// same as a whole run; what matters is that it ends by itself, still fails
// (exit 1, or SIGPIPE should a write come after the close), and cleans up.
TEST_F(Output, ToAReaderThatGoesAfterTheFirstLineFails) {
  support::Launch launch;
  launch.directory = dir_;
  launch.limits = {{RLIMIT_FSIZE, 1048576}};
  support::Child child = support::spawn(launch);
  ASSERT_GT(child.pid, 0);
  std::string seen;
  const bool got_line =
      support::read_until(child, "\r\n", kLimitSeconds, &seen);
  close(child.output_fd);
  child.output_fd = -1;
  const support::Outcome outcome = support::finish(child, kLimitSeconds);

  std::cout << "pipe closed after first line: " << support::describe(outcome)
            << "\n";
  EXPECT_TRUE(got_line);
  EXPECT_EQ(seen.substr(0, 14), "Quillaverdin\r\n");
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_TRUE((outcome.exited && outcome.exit_code == 1) ||
              outcome.signal == SIGPIPE)
      << support::describe(outcome);
  EXPECT_EQ(support::list_dir(dir_), std::vector<std::string>{});
}

}  // namespace
