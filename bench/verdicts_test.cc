// The benchmarks' statistic and verdicts: a figure is met or missed only
// when the interval of its median says so, and a noisy one is not
// resolved, whatever its median.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "exit_statuses.h"
#include "statistics.h"
#include "targets.h"
#include "verdicts.h"

namespace {

// count values evenly spaced from low to high.
std::vector<double> evenly(int count, double low, double high) {
  std::vector<double> values;
  for (int i = 0; i < count; ++i) {
    values.push_back(low + (high - low) * i / (count - 1));
  }
  return values;
}

TEST(Statistic, IntervalIsOfTheMedianNotOfTheValues) {
  const std::vector<double> values = evenly(40, 0.90, 1.10);
  const Summary summary = summarize(values);
  EXPECT_EQ(summary.count, 40u);
  EXPECT_DOUBLE_EQ(summary.median, 1.0);
  EXPECT_DOUBLE_EQ(summary.least, 0.90);
  EXPECT_DOUBLE_EQ(summary.most, 1.10);
  // The median of 40 values spread evenly over ±10 % is known to about
  // ±3 %; the values' own 2.5th to 97.5th percentiles span about ±9.5 %.
  EXPECT_LE(summary.low, summary.median);
  EXPECT_GE(summary.high, summary.median);
  EXPECT_GT(summary.low, 0.95);
  EXPECT_LT(summary.high, 1.05);
  // Four times the values, about half the width.
  const Summary more = summarize(evenly(160, 0.90, 1.10));
  EXPECT_LT(more.high - more.low, 0.7 * (summary.high - summary.low));
}

TEST(Statistic, SameValuesInAnyOrderGiveTheSameInterval) {
  std::vector<double> values = evenly(15, 0.97, 1.06);
  const Summary first = summarize(values);
  std::reverse(values.begin(), values.end());
  std::swap(values[2], values[9]);
  const Summary second = summarize(values);
  EXPECT_EQ(first.low, second.low);
  EXPECT_EQ(first.high, second.high);
  EXPECT_EQ(first.median, second.median);
}

TEST(Statistic, NoValuesGiveNoNumbers) {
  const Summary summary = summarize({});
  EXPECT_EQ(summary.count, 0u);
  EXPECT_TRUE(std::isnan(summary.median));
  EXPECT_TRUE(std::isnan(summary.low));
  EXPECT_TRUE(std::isnan(summary.high));
}

struct JudgedCase {
  const char* name;
  std::vector<double> values;
  Bound bound;
  Verdict verdict;
};

TEST(Verdict, ComesFromTheIntervalAgainstTheBound) {
  const std::vector<JudgedCase> cases = {
      {"tight and within", evenly(20, 0.99, 1.01), at_most(1.02), kMet},
      {"tight and above", evenly(20, 1.04, 1.06), at_most(1.02), kMissed},
      // A median of 1.042 from noisy alternations, which alone once
      // failed a run: the interval reaches below the bound.
      {"noisy median above", evenly(20, 0.96, 1.124), at_most(1.02),
       kNotResolved},
      {"noisy median below", evenly(20, 0.90, 1.10), at_most(1.02),
       kNotResolved},
      {"within a range", evenly(20, 0.98, 1.01), between(0.95, 1.05), kMet},
      {"below a range", evenly(20, 0.88, 0.92), between(0.95, 1.05), kMissed},
      {"across its low end", evenly(20, 0.90, 1.00), between(0.95, 1.05),
       kNotResolved},
      {"across its high end", evenly(20, 1.00, 1.10), between(0.95, 1.05),
       kNotResolved},
      // Too few undisturbed alternations to trust an interval: neither
      // met nor missed, however clear the values.
      {"too few within", evenly(kVerdictValuesMin - 1, 1.0, 1.0),
       at_most(1.02), kNotResolved},
      {"too few above", evenly(kVerdictValuesMin - 1, 2.0, 2.0),
       at_most(1.02), kNotResolved},
      {"none", {}, at_most(1.02), kNotResolved},
  };
  for (const JudgedCase& c : cases) {
    EXPECT_EQ(judged("figure", c.values, 20, c.bound).verdict, c.verdict)
        << c.name;
  }
}

TEST(Verdict, LargestMeasurementIsComparedPlainly) {
  // A bound on every single measurement: one run above it is a miss.
  EXPECT_EQ(largest_within("peak", {19.0, 19.5, 19.9}, at_most(20)).verdict,
            kMet);
  EXPECT_EQ(largest_within("peak", {19.0, 20.3, 19.9}, at_most(20)).verdict,
            kMissed);
  EXPECT_EQ(largest_within("peak", {}, at_most(20)).verdict, kNotResolved);
}

// What print_table writes, captured through a temporary file.
std::string table_text(const Rows& rows) {
  std::fflush(stdout);
  std::FILE* const capture = std::tmpfile();
  EXPECT_NE(capture, nullptr);
  const int saved = dup(fileno(stdout));
  dup2(fileno(capture), fileno(stdout));
  print_table(rows);
  std::fflush(stdout);
  dup2(saved, fileno(stdout));
  close(saved);
  std::string text;
  std::rewind(capture);
  for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
  std::fclose(capture);
  return text;
}

TEST(Table, FigureWithoutValuesShowsNoNumber) {
  const Rows rows = {judged("1 program / bare replay, wall", {}, 20,
                            at_most(1.02)),
                     shown("1 replay 4 KiB pages / huge pages, wall", {}, 5)};
  const std::string text = table_text(rows);
  EXPECT_EQ(text.find("nan"), std::string::npos) << text;
  EXPECT_NE(text.find(" 0/20 |"), std::string::npos) << text;
  EXPECT_NE(text.find("not resolved"), std::string::npos) << text;
}

TEST(Table, VerdictLineAndStatusFollowTheWorstRow) {
  const Row met = judged("a", evenly(20, 0.99, 1.01), 20, at_most(1.02));
  const Row also_met = judged("a", evenly(20, 0.98, 1.00), 20, at_most(1.02));
  const Row noisy = judged("b", evenly(20, 0.90, 1.10), 20, at_most(1.02));
  const Row missed = judged("c", evenly(20, 1.04, 1.06), 20, at_most(1.02));
  const Row info = shown("d", evenly(20, 5.0, 6.0), 20);
  EXPECT_EQ(exit_status({met, info}), kExitAllMet);
  EXPECT_EQ(exit_status({met, noisy, info}), kExitNotResolved);
  EXPECT_EQ(exit_status({noisy, missed, met}), kExitMissed);
  EXPECT_EQ(verdict_line({met, info}), "verdict: met (1 target: 1 met)");
  EXPECT_EQ(verdict_line({noisy, missed, met}),
            "verdict: missed (3 targets: 1 met, 1 missed: c, 1 not resolved: "
            "b)");
  // Other values, the same verdicts: the same line.
  EXPECT_EQ(verdict_line({met, noisy}), verdict_line({also_met, noisy}));
}

}  // namespace
