// The benchmarks' table: one row per figure, each target judged once from
// the values behind it, and the verdict line and exit status that follow
// from the rows.
#ifndef QUILLAVERDIN_BENCH_VERDICTS_H
#define QUILLAVERDIN_BENCH_VERDICTS_H

#include <string>
#include <vector>

#include "statistics.h"

// A closed range of acceptable values; an open side is infinite.
struct Bound {
  double low;
  double high;
};
Bound at_most(double limit);
Bound between(double low, double high);

enum Verdict { kShown, kMet, kMissed, kNotResolved };

struct Row {
  std::string figure;
  Summary summary;
  int made;      // values the benchmark made; summary.count of them are used
  bool largest;  // judged, and shown, by its largest value
  std::string target;  // "" for a figure shown only
  Verdict verdict;
};
using Rows = std::vector<Row>;

// A figure shown with its median, interval and spread, and judged by
// nothing. made: how many values there were before the disturbed ones
// were left out.
Row shown(const std::string& figure, const std::vector<double>& values,
          int made);
// Met when the whole interval of the median lies within bound, missed when
// it lies wholly outside, not resolved when it straddles an end or fewer
// than kVerdictValuesMin values were used.
Row judged(const std::string& figure, const std::vector<double>& values,
           int made, Bound bound);
// For a bound on every single measurement (peak memory, say), which noise
// does not move: met when the largest value lies within bound, otherwise
// missed.
Row largest_within(const std::string& figure,
                   const std::vector<double>& values, Bound bound);

// The rows as one Markdown table.
void print_table(const Rows& rows);
// One line that names the overall verdict and every target not met, and
// no figure: two runs with the same verdicts print the same line.
std::string verdict_line(const Rows& rows);
// kExitMissed if a target was missed, otherwise kExitNotResolved if one was
// not resolved, otherwise kExitAllMet.
int exit_status(const Rows& rows);

#endif  // QUILLAVERDIN_BENCH_VERDICTS_H
