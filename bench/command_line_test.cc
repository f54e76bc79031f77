// The benchmark's command line: rounds that cannot give a verdict are
// refused with the reason, before anything is measured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

struct CommandCase {
  std::vector<const char*> arguments;  // after argv[0]
  const char* refusal;  // a part of the reason; "" when accepted
  int rounds;           // when accepted
};

TEST(BenchCommandLine, RefusesWhatCannotGiveAVerdict) {
  const std::vector<CommandCase> cases = {
      {{}, "", kDefaultRounds},
      {{"--rounds", "3"}, "", 3},
      {{"--only", "3", "--rounds", "1"}, "", 1},
      {{"--rounds", "1"}, "need 3 rounds or more", 0},
      {{"--rounds", "2", "--only", "2"},
       "--rounds 2 gives some figures 8 values",
       0},
      // The floor is checked once every option is read.
      {{"--rounds", "1", "--only", "13"}, "need 3 rounds", 0},
      {{"--rounds", "0"}, "a whole number from 1", 0},
      {{"--rounds", "2x"}, "not \"2x\"", 0},
      {{"--rounds", ""}, "a whole number", 0},
      {{"--rounds"}, "--rounds needs a value", 0},
      {{"--only", "4"}, "--only takes digits", 0},
      {{"--only", ""}, "--only takes digits", 0},
      {{"--fast", "1"}, "unknown option \"--fast\"", 0},
  };
  for (const CommandCase& c : cases) {
    std::vector<const char*> argv = {"quillaverdin_bench"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    Options options{kDefaultRounds, kBenchmarks, "binary"};
    const std::string refused =
        parse_options(static_cast<int>(argv.size()), argv.data(), &options);
    std::string words;
    for (const char* word : c.arguments) words += std::string(" ") + word;
    if (*c.refusal == '\0') {
      EXPECT_EQ(refused, "") << words;
      EXPECT_EQ(options.rounds, c.rounds) << words;
    } else {
      EXPECT_NE(refused.find(c.refusal), std::string::npos)
          << words << ": " << refused;
    }
  }
}

}  // namespace
