/*
 * Turns the arguments into Options, answering a bad one with a message instead of ending the
 * program. They are read as pairs of option and value, a later pair overriding an earlier one, and
 * pairs before a refused one are already stored.
 */
#include "command_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "targets.h"

namespace {

// A whole number from 1 up, nothing after it.
bool parse_rounds(const char* text, int* rounds) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // Refuses overflow, empty text and trailing characters: "2x" stops at the x. The upper bound
  // also makes the cast to int fit.
  if (errno != 0 || end == text || *end != '\0' || value < 1 ||
      value > 1000) {
    return false;
  }
  *rounds = static_cast<int>(value);
  return true;
}

// Non-empty, and every character one of the benchmarks' digits.
bool valid_only(const std::string& only) {
  // Repeats and any order pass, so "31" and "11" are both accepted.
  return !only.empty() &&
         only.find_first_not_of(kBenchmarks) == std::string::npos;
}

}  // namespace

int fewest_rounds() {
  // Division rounded up: at 4 values a round, a minimum of 9 to 12 values takes 3 rounds.
  return (kVerdictValuesMin + kFewestValuesPerRound - 1) /
         kFewestValuesPerRound;
}

std::string parse_options(int argc, const char* const* argv,
                          Options* options) {
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 == argc) return option + " needs a value";
    const char* const value = argv[i + 1];
    if (option == "--rounds") {
      if (!parse_rounds(value, &options->rounds)) {
        return "--rounds takes a whole number from 1 to 1000, not \"" +
               std::string(value) + "\"";
      }
    } else if (option == "--only") {
      options->only = value;
      if (!valid_only(options->only)) {
        return "--only takes digits from " + std::string(kBenchmarks) +
               ", not \"" + options->only + "\"";
      }
    } else if (option == "--binary") {
      options->binary = value;
    } else {
      return "unknown option \"" + option + "\"";
    }
  }
  // Checked after the loop so that the order of --rounds and --only does not matter; "3" alone
  // escapes the floor, "13" does not.
  const bool alternates =
      options->only.find_first_of("12") != std::string::npos;
  if (alternates && options->rounds < fewest_rounds()) {
    return "--rounds " + std::to_string(options->rounds) +
           " gives some figures " +
           std::to_string(options->rounds * kFewestValuesPerRound) +
           " values, and a verdict needs " +
           std::to_string(kVerdictValuesMin) + ": benchmarks 1 and 2 need " +
           std::to_string(fewest_rounds()) + " rounds or more";
  }
  return "";
}
