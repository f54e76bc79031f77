// The real binary under limits that the shell sets just before it becomes
// the program, each with the line the run must give: a descriptor limit
// that leaves no number above standard error. Every run ends by itself with
// exit 1, leaves nothing behind and, with core files allowed, no core file.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "support/run_output.h"
#include "support/subprocess.h"
#include "support/volumes.h"

namespace {

constexpr double kAbortLimitSeconds = 60;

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
    if (no_environment) {
      wrapper.insert(wrapper.end(), {support::find_program("env"), "-i"});
    }
    wrapper.insert(wrapper.end(),
                   {"/bin/sh", "-c", commands + " exec \"$@\"", "sh"});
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

}  // namespace
