// The benchmark's command line (see main.cc's usage comment).
#ifndef QUILLAVERDIN_BENCH_COMMAND_LINE_H
#define QUILLAVERDIN_BENCH_COMMAND_LINE_H

#include <string>

struct Options {
  int rounds;
  std::string only;    // which benchmarks, as digits
  std::string binary;  // the program benchmark 3 runs
};

constexpr int kDefaultRounds = 5;
constexpr char kBenchmarks[] = "123";

// The rounds benchmarks 1 and 2 need for a verdict.
int fewest_rounds();
// Reads the arguments after argv[0] into *options, which starts with the
// defaults; returns why they are refused, or "" when they are good.
std::string parse_options(int argc, const char* const* argv, Options* options);

#endif  // QUILLAVERDIN_BENCH_COMMAND_LINE_H
