/*
 * Turns a benchmark's raw values into table rows, and the rows into a Markdown table, a verdict
 * line and an exit status. A row is built once: its values go through summarize, then the median's
 * interval or the largest value is compared with a Bound and the verdict is stored in the row. The
 * table, the line and the status all read that stored verdict and never judge again, so they agree
 * as long as they are given the same rows.
 */
#include "verdicts.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "exit_statuses.h"
#include "targets.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Both nan and infinity become a dash, so a figure without values never prints "nan". The default
// format drops trailing zeros: a limit of 20.0 reads "20".
std::string number_text(double value, const char* format = "%g") {
  if (!std::isfinite(value)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The open sides are tested first, because number_text would turn an infinite end into "-".
std::string bound_text(Bound bound) {
  if (bound.low == -kInfinity) return "<= " + number_text(bound.high);
  if (bound.high == kInfinity) return ">= " + number_text(bound.low);
  return number_text(bound.low) + " to " + number_text(bound.high);
}

bool within(double value, Bound bound) {
  return value >= bound.low && value <= bound.high;
}

Row row_of(const std::string& figure, const std::vector<double>& values,
           int made, bool largest, const std::string& target) {
  return {figure, summarize(values), made, largest, target, kShown};
}

const char* verdict_text(Verdict verdict) {
  switch (verdict) {
    case kMet:
      return "met";
    case kMissed:
      return "MISSED";
    case kNotResolved:
      return "not resolved";
    case kShown:
      break;
  }
  return "";
}

}  // namespace

Bound at_most(double limit) { return {-kInfinity, limit}; }

Bound between(double low, double high) { return {low, high}; }

Row shown(const std::string& figure, const std::vector<double>& values,
          int made) {
  return row_of(figure, values, made, false, "");
}

Row judged(const std::string& figure, const std::vector<double>& values,
           int made, Bound bound) {
  Row row = row_of(figure, values, made, false, bound_text(bound));
  const Summary& s = row.summary;
  // A nan end (no values) satisfies neither comparison, so it is never
  // taken for met or missed.
  if (s.count >= kVerdictValuesMin && s.low >= bound.low &&
      s.high <= bound.high) {
    row.verdict = kMet;
  } else if (s.count >= kVerdictValuesMin &&
             (s.high < bound.low || s.low > bound.high)) {
    // An upper limit can be missed only through s.low, since nothing lies below its infinite low
    // end. Against at most 1.02, an interval of 1.03 to 1.05 is missed, while 1.00 to 1.04
    // straddles the limit and falls through to not resolved.
    row.verdict = kMissed;
  } else {
    row.verdict = kNotResolved;
  }
  return row;
}

Row largest_within(const std::string& figure,
                   const std::vector<double>& values, Bound bound) {
  Row row = row_of(figure, values, static_cast<int>(values.size()), true,
                   bound_text(bound));
  // Without this check the nan in summary.most would fail within() and count as a miss.
  if (values.empty()) {
    row.verdict = kNotResolved;
  } else {
    row.verdict = within(row.summary.most, bound) ? kMet : kMissed;
  }
  return row;
}

void print_table(const Rows& rows) {
  const char* const line =
      "| %-52s | %7s | %9s | %-20s | %-20s | %-12s | %-12s |\n";
  std::printf("\n");
  std::printf(line, "figure", "n", "value", "95 % interval",
              "spread (min to max)", "target", "verdict");
  // Each run of dashes is its column's width in line plus the two spaces around it, 52 + 2 = 54
  // for the first; change both together.
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(54, '-').c_str(),
              std::string(9, '-').c_str(), std::string(11, '-').c_str(),
              std::string(22, '-').c_str(), std::string(22, '-').c_str(),
              std::string(14, '-').c_str(), std::string(14, '-').c_str());
  for (const Row& row : rows) {
    const Summary& s = row.summary;
    std::string count = std::to_string(s.count);
    // With 18 values used of 20 made the column reads "18/20"; when none was left out, just the
    // count.
    if (row.made != static_cast<int>(s.count)) {
      count += "/" + std::to_string(row.made);
    }
    // The interval belongs to the median, so a row that shows its largest value has none.
    const std::string interval =
        row.largest || s.count == 0
            ? "-"
            : number_text(s.low, "%.3f") + " to " + number_text(s.high, "%.3f");
    const std::string spread =
        s.count == 0 ? "-"
                     : number_text(s.least, "%.3f") + " to " +
                           number_text(s.most, "%.3f");
    std::printf(line, row.figure.c_str(), count.c_str(),
                number_text(row.largest ? s.most : s.median, "%.3f").c_str(),
                interval.c_str(), spread.c_str(), row.target.c_str(),
                verdict_text(row.verdict));
  }
}

std::string verdict_line(const Rows& rows) {
  int met = 0;
  std::string missed;
  int missed_count = 0;
  std::string not_resolved;
  int not_resolved_count = 0;
  for (const Row& row : rows) {
    if (row.verdict == kMet) ++met;
    if (row.verdict == kMissed) {
      missed += (missed_count++ == 0 ? "" : "; ") + row.figure;
    }
    if (row.verdict == kNotResolved) {
      not_resolved += (not_resolved_count++ == 0 ? "" : "; ") + row.figure;
    }
  }
  // Taken from exit_status so that the word and the process's status share one precedence. Rows
  // that are only shown enter no count, and with no target at all the word is "met".
  const int status = exit_status(rows);
  std::string text = status == kExitMissed       ? "missed"
                     : status == kExitNotResolved ? "not resolved"
                                                  : "met";
  const int targets = met + missed_count + not_resolved_count;
  text = "verdict: " + text + " (" + std::to_string(targets) +
         (targets == 1 ? " target: " : " targets: ") + std::to_string(met) +
         " met";
  if (missed_count > 0) {
    text += ", " + std::to_string(missed_count) + " missed: " + missed;
  }
  if (not_resolved_count > 0) {
    text += ", " + std::to_string(not_resolved_count) +
            " not resolved: " + not_resolved;
  }
  return text + ")";
}

int exit_status(const Rows& rows) {
  int status = kExitAllMet;
  for (const Row& row : rows) {
    // Nothing outranks a miss, so the search ends here; an unresolved row is only remembered, as a
    // later one may still be missed.
    if (row.verdict == kMissed) return kExitMissed;
    if (row.verdict == kNotResolved) status = kExitNotResolved;
  }
  return status;
}
