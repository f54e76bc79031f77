// The five report lines for given slot counters, tick marks and counter
// frequency: the wall-clock arithmetic, the sums and the exact layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "fake/fresh_run.h"
#include "support/tables.h"
#include "disk_test.h"
#include "random_pool.h"
#include "run_controller.h"

namespace {

constexpr double k2To53 = 9007199254740992.0;

// Slot values from slot 0 on; the slots after the last given are 0.
struct ReportCase {
  const char* name;
  std::int64_t frequency;
  std::uint32_t first_tick;
  std::uint32_t second_tick;
  std::vector<std::int32_t> reads;
  std::vector<std::int32_t> writes;
  std::vector<double> read_ticks;
  std::vector<double> write_ticks;
  const char* lines;  // the first three
  // Blocks over summed seconds, worked out by hand; a speed is that many
  // times one block of every worker, in MiB.
  double reads_per_second;
  double writes_per_second;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class ReportTable : public ::testing::TestWithParam<ReportCase> {
 protected:
  void SetUp() override {
    start_fresh_run();
  }
};

// A zero divided by zero prints as the C library spells a not-a-number,
// with or without a sign; both spellings are read as "nan".
std::string with_plain_nan(std::string text) {
  for (std::size_t at = text.find("-nan"); at != std::string::npos;
       at = text.find("-nan", at)) {
    text.erase(at, 1);
  }
  return text;
}

template <typename Value>
void put_in_slots(const std::vector<Value>& values, Value WorkerSlot::*field) {
  for (std::size_t w = 0; w < values.size(); ++w) {
    worker_slots[w].*field = values[w];
  }
}

std::string speed_line(const char* label, double blocks_per_second) {
  const double kMebibytes = kWorkerCount * (kBlockSize / 1048576.0);
  char line[128];
  std::snprintf(line, sizeof line, "%s%.3f MB/sec\n", label,
                blocks_per_second * kMebibytes);
  return line;
}

TEST_P(ReportTable, ExactLines) {
  const ReportCase& c = GetParam();
  const std::size_t slots = std::max({c.reads.size(), c.writes.size(),
                                      c.read_ticks.size(),
                                      c.write_ticks.size()});
  if (slots > std::size_t{kWorkerCount}) {
    GTEST_SKIP() << "needs " << slots << " workers";
  }
  fake::set_frequency(c.frequency);
  put_in_slots(c.reads, &WorkerSlot::reads);
  put_in_slots(c.writes, &WorkerSlot::writes);
  put_in_slots(c.read_ticks, &WorkerSlot::read_ticks);
  put_in_slots(c.write_ticks, &WorkerSlot::write_ticks);

  print_report(c.first_tick, c.second_tick);

  EXPECT_EQ(with_plain_nan(fake::console_output()),
            with_plain_nan(c.lines +
                           speed_line("Av. read speed:  ", c.reads_per_second) +
                           speed_line("Av. write speed: ",
                                      c.writes_per_second)));
}

constexpr std::int64_t kNanoseconds = 1000000000;
constexpr double kNoSpeed = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Report, ReportTable,
    ::testing::Values(
        // 1999 ms is one whole second; 1000 blocks in 1 s of summed read
        // time are 1000 blocks a second (4000 MB/sec for four workers of
        // 1 MiB together).
        ReportCase{"Truncated",
                   kNanoseconds,
                   1000,
                   2999,
                   {100, 200, 300, 400},
                   {50, 50, 50, 50},
                   {0.25e9, 0.25e9, 0.25e9, 0.25e9},
                   {0.5e9, 0.5e9, 0.5e9, 0.5e9},
                   "Test time:       1 seconds\n"
                   "Blocks read:         1000, total read time:  1.000 seconds\n"
                   "Blocks written:       200, total write time: 2.000 seconds\n",
                   1000,
                   100},
        // 0x100 ms before the wrap and 0x300 after it.
        ReportCase{"TickWrap",
                   kNanoseconds,
                   0xFFFFFF00u,
                   0x00000300u,
                   {100, 200, 300, 400},
                   {50, 50, 50, 50},
                   {0.25e9, 0.25e9, 0.25e9, 0.25e9},
                   {0.5e9, 0.5e9, 0.5e9, 0.5e9},
                   "Test time:       1 seconds\n"
                   "Blocks read:         1000, total read time:  1.000 seconds\n"
                   "Blocks written:       200, total write time: 2.000 seconds\n",
                   1000,
                   100},
        ReportCase{"LongTickWrap",
                   kNanoseconds,
                   0xFFFF0000u,
                   0x0001F000u,
                   {1},
                   {1},
                   {1e9},
                   {1e9},
                   "Test time:       192 seconds\n"
                   "Blocks read:            1, total read time:  1.000 seconds\n"
                   "Blocks written:         1, total write time: 1.000 seconds\n",
                   1,
                   1},
        // Wider than the field: printed whole, the rest of the line moves.
        ReportCase{"NineDigits",
                   kNanoseconds,
                   0,
                   5000,
                   {123456789},
                   {0, 0, 0, 200},
                   {1e9},
                   {0, 0, 0, 2e9},
                   "Test time:       5 seconds\n"
                   "Blocks read:     123456789, total read time:  1.000 "
                   "seconds\n"
                   "Blocks written:       200, total write time: 2.000 seconds\n",
                   123456789,
                   100},
        ReportCase{"AllZero",
                   kNanoseconds,
                   0,
                   0,
                   {},
                   {},
                   {},
                   {},
                   "Test time:       0 seconds\n"
                   "Blocks read:            0, total read time:  0.000 seconds\n"
                   "Blocks written:         0, total write time: 0.000 seconds\n",
                   kNoSpeed,
                   kNoSpeed},
        // The old ACPI timer's rate: ticks become seconds through the
        // frequency, not through any fixed unit.
        ReportCase{"AcpiFrequency",
                   3579545,
                   0,
                   3000,
                   {1000},
                   {100, 100},
                   {8948862.5},
                   {3579545.0, 3579545.0},
                   "Test time:       3 seconds\n"
                   "Blocks read:         1000, total read time:  2.500 seconds\n"
                   "Blocks written:       200, total write time: 2.000 seconds\n",
                   400,
                   100},
        // A frequency above 2^32 needs the counter's high half.
        ReportCase{"WideFrequency",
                   10000000000,
                   0,
                   3000,
                   {1000},
                   {200},
                   {2.5e10},
                   {2e10},
                   "Test time:       3 seconds\n"
                   "Blocks read:         1000, total read time:  2.500 seconds\n"
                   "Blocks written:       200, total write time: 2.000 seconds\n",
                   400,
                   100},
        // Slot order 0 to 3: 2^53 + 1 + 1 stays 2^53 when 2^53 comes first,
        // and 1 + 1 + 2^53 is 2^53 + 2 when it comes last.
        ReportCase{"SlotOrder",
                   1,
                   0,
                   0,
                   {},
                   {},
                   {k2To53, 1, 1, 0},
                   {0, 1, 1, k2To53},
                   "Test time:       0 seconds\n"
                   "Blocks read:            0, total read time:  "
                   "9007199254740992.000 seconds\n"
                   "Blocks written:         0, total write time: "
                   "9007199254740994.000 seconds\n",
                   0,
                   0},
        // The counts add in 32 bits: reads pass 2^32 and end at 2^31
        // (printed signed, its speed from the unsigned value), writes wrap
        // to 0.
        ReportCase{"ThirtyTwoBitSums",
                   kNanoseconds,
                   0,
                   1000,
                   {INT_MAX, INT_MAX, INT_MAX, 3},
                   {INT_MAX, INT_MAX, 2, 0},
                   {1e9},
                   {1e9},
                   "Test time:       1 seconds\n"
                   "Blocks read:     -2147483648, total read time:  1.000 "
                   "seconds\n"
                   "Blocks written:         0, total write time: 1.000 seconds\n",
                   2147483648.0,
                   0}),
    support::RowName());

}  // namespace
