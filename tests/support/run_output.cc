/*
 * Splits a run's captured output into lines and checks them in order, reporting differences as
 * test failures. The expected openings build on one another, from the banner to the start of the
 * timed phase, and are matched as regexes. A finished run is read in three stages: the fixed
 * opening, pairs of failure and empty lines, then the report, whose figures are checked against
 * each other. An aborted run has its panic lines taken out first, because they can fall between
 * the others, and the rest is compared with a list built alongside it.
 */
#include "support/run_output.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <string>
#include <vector>

namespace support {

std::vector<std::string> crlf_lines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t feed = output.find('\n', start);
    if (feed == std::string::npos) {
      ADD_FAILURE() << "output does not end with a line end: \""
                    << output.substr(start) << "\"";
      break;
    }
    // Testing feed == start first keeps feed - 1 from wrapping below zero when the output begins
    // with a line feed.
    if (feed == start || output[feed - 1] != '\r') {
      ADD_FAILURE() << "line " << lines.size() + 1
                    << " ends with a bare line feed: \""
                    << output.substr(start, feed - start) << "\"";
      lines.push_back(output.substr(start, feed - start));
    } else {
      lines.push_back(output.substr(start, feed - 1 - start));
    }
    start = feed + 1;
  }
  return lines;
}

// Entries are regexes that line_matches anchors at both ends, hence the escaped dots. The hour's
// alternatives stay inside parentheses so that the rest of the line applies to both.
std::vector<std::string> opening_patterns() {
  return {
      "Quillaverdin",
      "============",
      R"(No\. threads: 4)",
      R"(No\. blocks:  256)",
      "Block size:  1048576",
      "",
      "Starting test at ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]",
      "",
  };
}

// Works on times of day alone. With launched = 0 the local time is 5 * 3600 + 17 * 60 = 19020, so
// a printed 05:17:02, or 19022, gives 2.
long start_time_lateness(const std::string& output, std::time_t launched) {
  constexpr long kZoneOffsetSeconds = 5L * 3600 + 17L * 60;
  constexpr long kDaySeconds = 24L * 3600;
  const std::string label = "Starting test at ";
  const std::size_t at = output.find(label);
  // The eight characters of HH:MM:SS must all be there, or the substr calls below could hand
  // std::stol an empty string, on which it throws.
  if (at == std::string::npos || output.size() < at + label.size() + 8) {
    return -1;
  }
  const std::string clock = output.substr(at + label.size(), 8);
  const long printed = std::stol(clock.substr(0, 2)) * 3600 +
                       std::stol(clock.substr(3, 2)) * 60 +
                       std::stol(clock.substr(6, 2));
  const long launched_local =
      (static_cast<long>(launched) + kZoneOffsetSeconds) % kDaySeconds;
  // In C++ the remainder keeps the sign of the dividend, so a day is added to handle midnight:
  // launched at 23:59:59 and printed 00:00:01 gives 1 - 86399 = -86398, then 2.
  return ((printed - launched_local) % kDaySeconds + kDaySeconds) %
         kDaySeconds;
}

std::vector<std::string> preparation_patterns() {
  std::vector<std::string> patterns = opening_patterns();
  for (int i = 0; i < 4; ++i) {
    patterns.push_back("Creating thread " + std::to_string(i));
  }
  patterns.push_back(R"(Waiting for threads to initialise \.\.\.)");
  return patterns;
}

// The size of this list, 8 + 5 + 3 = 16, is also the index at which parse_finished_run starts
// looking for failure lines.
std::vector<std::string> started_patterns() {
  std::vector<std::string> patterns = preparation_patterns();
  patterns.push_back("Done");
  patterns.push_back("");
  patterns.push_back("Starting the test");
  return patterns;
}

namespace {

// Whole-line match of a POSIX extended regex (std::regex draws false
// maybe-uninitialized warnings from g++ 12 in sanitizer builds). With
// groups, fills in the parenthesised parts, [0] being the whole line.
bool line_matches(const std::string& line, const std::string& pattern,
                  std::vector<std::string>* groups = nullptr) {
  regex_t compiled;
  // The anchors bind more tightly than a top-level "|": "a|b" would become "^a|b$" and match parts
  // of lines. Patterns must therefore put alternatives in parentheses.
  if (regcomp(&compiled, ("^" + pattern + "$").c_str(), REG_EXTENDED) != 0) {
    ADD_FAILURE() << "bad pattern /" << pattern << "/";
    return false;
  }
  // Room for the whole line and seven groups; further groups would be dropped by the loop below.
  regmatch_t parts[8];
  const bool matched = regexec(&compiled, line.c_str(), 8, parts, 0) == 0;
  if (matched && groups != nullptr) {
    groups->clear();
    for (std::size_t i = 0; i <= compiled.re_nsub && i < 8; ++i) {
      // A group that took no part in the match has offset -1. It becomes an empty string, so later
      // groups keep their index.
      groups->push_back(
          parts[i].rm_so < 0
              ? std::string()
              : line.substr(static_cast<std::size_t>(parts[i].rm_so),
                            static_cast<std::size_t>(parts[i].rm_eo -
                                                     parts[i].rm_so)));
    }
  }
  regfree(&compiled);
  return matched;
}

}  // namespace

// Stops at the first difference, so one missing line does not bring a failure for every line after
// it. Lines beyond the last pattern are not looked at; parse_finished_run checks for those itself.
bool expect_lines_match(const std::vector<std::string>& lines,
                        std::size_t from,
                        const std::vector<std::string>& patterns) {
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (from + i >= lines.size()) {
      ADD_FAILURE() << "output ends at line " << lines.size()
                    << "; expected a line matching /" << patterns[i] << "/";
      return false;
    }
    if (!line_matches(lines[from + i], patterns[i])) {
      ADD_FAILURE() << "line " << from + i + 1 << " is \"" << lines[from + i]
                    << "\"; expected /" << patterns[i] << "/";
      return false;
    }
  }
  return true;
}

namespace {

// "%8i": right-aligned in eight columns, or wider without padding.
bool padded_to_eight(const std::string& padding, const std::string& digits) {
  // "42" needs six spaces and nine digits need none. The comparison comes before the subtraction
  // because the sizes are unsigned and would wrap.
  const std::size_t wanted = digits.size() < 8 ? 8 - digits.size() : 0;
  return padding.size() == wanted;
}

// The printed speed against count * 4 / time, allowing for the printed
// time and speed each being rounded to three decimals.
void expect_speed_follows(const char* what, long long count, double seconds,
                          double speed) {
  if (count == 0) {
    EXPECT_EQ(seconds, 0.0) << what << ": time without a transfer";
    return;
  }
  const double half = 0.0005;
  // At or below half a rounding step, seconds - half would be zero or negative and the upper bound
  // meaningless.
  if (seconds <= half) {
    ADD_FAILURE() << what << ": time " << seconds << " too small to check";
    return;
  }
  const double volume = static_cast<double>(count) * 4.0;
  // The longest time the rounding allows gives the lowest speed, the shortest gives the highest.
  // For 256 blocks in 2.000 seconds the volume is 1024, and speeds from about 511.87 to 512.13
  // pass.
  const double lowest = volume / (seconds + half) - half;
  const double highest = volume / (seconds - half) + half;
  // The tiny relative margin absorbs floating-point error in computing the bounds themselves.
  EXPECT_GE(speed, lowest * (1 - 1e-12)) << what;
  EXPECT_LE(speed, highest * (1 + 1e-12)) << what;
}

}  // namespace

// The result tells only whether the layout matched. Padding and speed checks add test failures but
// still return true, and *figures is left untouched until every line has matched.
bool parse_finished_run(const std::string& output, ReportFigures* figures,
                        std::vector<std::string>* failures) {
  failures->clear();
  const std::vector<std::string> lines = crlf_lines(output);
  const std::vector<std::string> started = started_patterns();
  if (!expect_lines_match(lines, 0, started)) return false;
  std::size_t at = started.size();
  // Takes two lines at a time. If "Test finished" never comes, the loop ends at the last line and
  // the pattern check below reports the missing report.
  while (at < lines.size() && lines[at] != "Test finished") {
    if (lines[at].empty() || at + 1 >= lines.size() || !lines[at + 1].empty()) {
      ADD_FAILURE() << "line " << at + 1 << " is \"" << lines[at]
                    << "\"; expected a failure line and its empty line";
      return false;
    }
    failures->push_back(lines[at]);
    at += 2;
  }

  // No transfer of a kind: 0 / 0 prints as "nan" or "-nan".
  const std::string speed = "(-?nan|[0-9]+\\.[0-9]{3})";
  // The parentheses of R"(...)" are string delimiters, not regex groups, so in the speed lines the
  // figure is group 1. In the block lines, group 1 is the padding, 2 the count and 3 the time.
  const std::vector<std::string> patterns = {
      "Test finished",
      "",
      "Test time:       ([0-9]+) seconds",
      "Blocks read:     ( *)([0-9]+), total read time:  ([0-9]+\\.[0-9]{3}) "
      "seconds",
      "Blocks written:  ( *)([0-9]+), total write time: ([0-9]+\\.[0-9]{3}) "
      "seconds",
      R"(Av\. read speed:  )" + speed + " MB/sec",
      R"(Av\. write speed: )" + speed + " MB/sec",
      "Finished",
  };
  if (!expect_lines_match(lines, at, patterns)) return false;
  // All patterns matched, so there are at least at + patterns.size() lines; a different size means
  // more, and the index used in the message exists.
  if (lines.size() != at + patterns.size()) {
    ADD_FAILURE() << "unexpected line after \"Finished\": \""
                  << lines[at + patterns.size()] << "\"";
    return false;
  }

  std::vector<std::string> m;
  // Matches a line again, this time to collect its groups. Each call overwrites m, so the figures
  // must be taken from it before the next call.
  auto figures_of = [&](std::size_t index) {
    line_matches(lines[at + index], patterns[index], &m);
    return lines[at + index];
  };
  figures_of(2);
  figures->test_seconds = std::stoll(m[1]);

  std::string line = figures_of(3);
  EXPECT_TRUE(padded_to_eight(m[1], m[2])) << line;
  figures->reads = std::stoll(m[2]);
  figures->read_seconds = std::stod(m[3]);

  line = figures_of(4);
  EXPECT_TRUE(padded_to_eight(m[1], m[2])) << line;
  figures->writes = std::stoll(m[2]);
  figures->write_seconds = std::stod(m[3]);

  figures_of(5);
  // std::stod also reads "nan" and "-nan". With a count of zero the speed is never compared; with
  // any other count a NaN fails both bounds.
  figures->read_speed = std::stod(m[1]);
  figures_of(6);
  figures->write_speed = std::stod(m[1]);

  expect_speed_follows("read speed", figures->reads, figures->read_seconds,
                       figures->read_speed);
  expect_speed_follows("write speed", figures->writes, figures->write_seconds,
                       figures->write_speed);
  return true;
}

// Lines with the prefix but another reason are still taken and counted, so the caller's total
// covers both kinds. The remaining lines keep their order.
long long take_failure_lines(std::vector<std::string>* lines,
                             const std::string& prefix,
                             const std::string& reason) {
  long long taken = 0;
  long long wrong = 0;
  std::string first_wrong;
  std::vector<std::string> rest;
  for (const std::string& line : *lines) {
    if (line.rfind(prefix, 0) != 0) {
      rest.push_back(line);
      continue;
    }
    ++taken;
    // wrong++ runs only for a line that differs, and only the first of those is stored for the
    // message.
    if (line != prefix + reason && wrong++ == 0) first_wrong = line;
  }
  EXPECT_EQ(wrong, 0) << "of " << taken << " lines, the first \""
                      << first_wrong << "\"; expected \"" << prefix
                      << reason << "\"";
  *lines = rest;
  return taken;
}

// Failure lines are looked at after parsing, so *figures is already filled when they make this
// return false.
bool parse_clean_run(const std::string& output, ReportFigures* figures) {
  std::vector<std::string> failures;
  if (!parse_finished_run(output, figures, &failures)) return false;
  if (!failures.empty()) {
    ADD_FAILURE() << failures.size() << " failure lines, the first \""
                  << failures.front() << "\"";
    return false;
  }
  return true;
}

// With four workers of 256 blocks, reads must exceed writes by at least 4 * 256 = 1024 and at most
// 4 * 32896 = 131584.
void expect_sort_counts(long long reads, long long writes) {
  constexpr long long kWorkers = 4;
  constexpr long long kBlocks = 256;
  EXPECT_EQ(writes % 2, 0) << writes << " writes";
  EXPECT_GE(reads - writes, kWorkers * kBlocks)
      << reads << " reads, " << writes << " writes";
  EXPECT_LE(reads - writes, kWorkers * (kBlocks * (kBlocks + 1) / 2))
      << reads << " reads, " << writes << " writes";
}

namespace {

// The abort line's reason, from what kept the workers out.
std::string kept_out_because(const AbortedRun& run) {
  // Uses the final counts, so both unstarted and panics must be complete before this is called.
  if (run.unstarted == 0) return "prepare their scratch files";
  if (run.panics == 0) return "be started";
  return "be started or prepare their scratch files";
}

}  // namespace

AbortedRun expect_aborted_run(const std::string& output,
                              const std::string& panic_reason,
                              const std::string& start_reason) {
  AbortedRun run;
  const std::vector<std::string> lines = crlf_lines(output);
  const std::vector<std::string> opening = opening_patterns();
  if (!expect_lines_match(lines, 0, opening)) return run;

  std::vector<std::string> controller_lines;
  for (std::size_t i = opening.size(); i < lines.size(); ++i) {
    // Workers print panics at their own pace, so these lines are pulled out wherever they stand;
    // what remains has a fixed order.
    if (lines[i].rfind("Panic!", 0) != 0) {
      controller_lines.push_back(lines[i]);
      continue;
    }
    EXPECT_EQ(lines[i], "Panic! " + panic_reason);
    EXPECT_FALSE(controller_lines.empty())
        << "panic line before \"Creating thread 0\"";
    EXPECT_TRUE(i + 1 < lines.size() && lines[i + 1].empty())
        << "no empty line after \"" << lines[i] << "\"";
    // Skips the empty line after the panic, which would otherwise count as one of the
    // controller's.
    ++i;
    ++run.panics;
  }

  // What the controller prints, with a failure line wherever it shows one.
  const std::string not_created = "CreateThread failed: ";
  std::vector<std::string> expected;
  for (int worker = 0; worker < 4; ++worker) {
    expected.push_back("Creating thread " + std::to_string(worker));
    // expected grows in step with controller_lines, so its size is the index of the line after
    // this "Creating thread". If worker 0 fails to start, index 1 holds the failure, and worker
    // 1's line is due at index 3.
    const std::size_t next = expected.size();
    if (next < controller_lines.size() &&
        controller_lines[next].rfind(not_created, 0) == 0) {
      // Adds the wanted reason, not the one seen, so that a wrong reason shows in the final
      // comparison.
      expected.push_back(not_created + start_reason);
      expected.push_back("");
      ++run.unstarted;
    }
  }
  expected.push_back("Waiting for threads to initialise ...");
  expected.push_back("Test aborted: " +
                     std::to_string(run.unstarted + run.panics) +
                     " of 4 workers could not " + kept_out_because(run));
  EXPECT_EQ(controller_lines, expected);
  return run;
}

}  // namespace support
