// The command line on the real binary: only "/?" or "-?" alone is a help
// request; anything else besides no argument at all is a bad command line.
// Either way the program prints the usage line alone and touches nothing
// on disk, and a usage line that cannot be written fails the run. (No
// argument runs the whole test; whole_run_test.cc does that.)
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/subprocess.h"
#include "support/tables.h"

namespace {

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  int exit_code;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

const CommandLineCase kCases[] = {
    {"SlashQuestion", {"/?"}, 0},
    {"DashQuestion", {"-?"}, 0},
    {"SlashH", {"/h"}, 2},
    {"DashH", {"-h"}, 2},
    {"BareQuestion", {"?"}, 2},
    {"HelpWithSuffix", {"/?x"}, 2},
    {"HelpThenSecondArgument", {"/?", "second"}, 2},
    {"TwoHelpRequests", {"-?", "-?"}, 2},
    {"EmptyArgument", {""}, 2},
    {"EmptyThenHelp", {"", "/?"}, 2},
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {
 protected:
  void SetUp() override { dir_ = support::make_scratch_dir("command-line"); }
  void TearDown() override { support::remove_tree(dir_); }
  std::string dir_;
};

TEST_P(CommandLine, PrintsUsageLineOnlyAndExits) {
  support::Launch launch;
  launch.arguments = GetParam().arguments;
  launch.directory = dir_;
  const support::Outcome outcome = support::run(launch, 20);

  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, GetParam().exit_code);
  EXPECT_EQ(outcome.output, "Quillaverdin: Simple disk test utility\r\n");
  EXPECT_TRUE(support::list_dir(dir_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    RealBinary, CommandLine, testing::ValuesIn(kCases),
    support::RowName());

// Output is written when the process ends, whatever ran before, so a help
// request meets its standard output exactly where a whole run's report
// would: a line that a full device refused is no success, and exits 1;
// written to a file, it exits 0.
struct HelpDestination {
  const char* name;
  bool full_device;  // /dev/full; otherwise a new file
  int exit_code;
};

void PrintTo(const HelpDestination& row, std::ostream* out) {
  *out << row.name;
}

class HelpOutput : public support::ScratchDirectory,
                   public testing::WithParamInterface<HelpDestination> {};

TEST_P(HelpOutput, ExitsOneWhenTheLineIsLost) {
  const HelpDestination& row = GetParam();
  support::Launch launch;
  launch.arguments = {"/?"};
  launch.directory = dir_;
  launch.output = support::Output::kFile;
  launch.output_path = row.full_device ? "/dev/full" : output_dir() + "/usage";
  if (!row.full_device) std::ofstream(launch.output_path).close();
  const support::Outcome outcome = support::run(launch, 20);

  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, row.exit_code);
  if (!row.full_device) {
    EXPECT_EQ(support::file_contents(launch.output_path),
              "Quillaverdin: Simple disk test utility\r\n");
  }
  EXPECT_TRUE(support::list_dir(dir_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    RealBinary, HelpOutput,
    testing::Values(HelpDestination{"ToAFile", false, 0},
                    HelpDestination{"ToAFullDevice", true, 1}),
    support::RowName());

}  // namespace
