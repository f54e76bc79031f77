// The statistic every benchmark figure is judged by: the median of its
// values (one per alternation or run) with a bootstrap 95 % interval, and
// their spread.
#ifndef QUILLAVERDIN_BENCH_STATISTICS_H
#define QUILLAVERDIN_BENCH_STATISTICS_H

#include <cstddef>
#include <vector>

struct Summary {
  std::size_t count;
  double median;
  // The 2.5th and 97.5th percentiles of the medians of resamples drawn
  // with replacement from the values, by a generator with a fixed seed:
  // the same values always give the same interval, and so the same
  // verdict.
  double low;
  double high;
  double least;  // the spread: smallest and largest value
  double most;
};

// Median of the values (mean of the middle two for an even count); nan
// for none.
double median(std::vector<double> values);
// Every field is nan for no values.
Summary summarize(const std::vector<double>& values);

#endif  // QUILLAVERDIN_BENCH_STATISTICS_H
