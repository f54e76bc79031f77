#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

// Enough resamples that the interval's ends move by far less than the
// figures' third decimal between seeds.
constexpr int kResamples = 10000;
constexpr std::uint64_t kSeed = 20240601;

}  // namespace

double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2.0;
}

Summary summarize(const std::vector<double>& unordered) {
  if (unordered.empty()) return {0, NAN, NAN, NAN, NAN, NAN};
  // Resampled in sorted order, so that the interval depends on the values
  // alone, not on the order the alternations came in.
  std::vector<double> values = unordered;
  std::sort(values.begin(), values.end());
  // The engine's output is fixed by the standard; the distributions' are
  // not, so indices are taken from it directly (the bias of the modulo is
  // below 1e-15 for any count here).
  std::mt19937_64 engine(kSeed);
  std::vector<double> medians(kResamples);
  std::vector<double> resample(values.size());
  for (double& resampled_median : medians) {
    for (double& value : resample) value = values[engine() % values.size()];
    resampled_median = median(resample);
  }
  std::sort(medians.begin(), medians.end());
  return {values.size(),
          median(values),
          medians[kResamples * 25 / 1000 - 1],
          medians[kResamples * 975 / 1000 - 1],
          values.front(),
          values.back()};
}
