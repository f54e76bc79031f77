// Benchmark 3: whole runs of the real binary, alternately as it is and with
// transparent huge pages disabled for the process, measured by the kernel's
// accounting of the child (peak resident set, user CPU time). Each run is
// started by a small launcher process, as /usr/bin/time would start it.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "benches.h"
#include "targets.h"

namespace {

// One run's figures. whole_round fills them by position and all are doubles, so reordering the
// fields without its initializer would swap figures silently.
struct Whole {
  double peak_mib;
  double user_ticks;
  double system_ticks;
  double read_speed;  // as reported
  double write_speed;
  double seconds;
};

// Runs this benchmark's own executable as the launcher of the binary and picks the figures out of
// the combined output by their labels, so the labels must match what the launcher and the binary
// print. The peak is converted from KiB: 20480 becomes 20.0 MiB. Only seconds comes from the
// ChildRun itself.
Whole whole_round(const std::string& self, const std::string& binary,
                  bool no_thp) {
  const ChildRun run = run_child({self, "--launch", binary}, no_thp);
  if (run.status != 0) fail("the run failed:\n" + run.output);
  return {number_after(run.output, "launch: maxrss_kb ") / 1024.0,
          number_after(run.output, " user_ticks "),
          number_after(run.output, " system_ticks "),
          number_after(run.output, "Av. read speed:"),
          number_after(run.output, "Av. write speed:"), run.seconds};
}

}  // namespace

void bench_whole_run(int rounds, const std::string& self,
                     const std::string& binary, Rows* rows) {
  // In each pair, index 0 is the run with huge pages and index 1 the one with them disabled.
  std::vector<double> peak[2];
  std::vector<double> user[2];
  std::vector<double> seconds[2];
  // THP disabled / huge pages, per round.
  std::vector<double> seconds_ratio;
  std::vector<double> read_ratio;
  std::vector<double> write_ratio;
  const char* const kinds[2] = {"huge pages", "no THP    "};
  for (int round = 0; round < rounds; ++round) {
    Whole wholes[2];
    for (int step = 0; step < 2; ++step) {
      // The order flips each round (0 then 1, then 1 then 0), so that a steady drift of the
      // machine does not always favour the same kind.
      const int which = (round + step) % 2;
      const Whole whole = whole_round(self, binary, which == 1);
      peak[which].push_back(whole.peak_mib);
      user[which].push_back(whole.user_ticks);
      seconds[which].push_back(whole.seconds);
      std::printf(
          "   round %d %s: peak RSS %6.2f MiB  user %3.0f ticks  system %3.0f "
          "ticks  run %6.2f s  read %8.1f MB/sec  write %8.1f MB/sec\n",
          round + 1, kinds[which], whole.peak_mib, whole.user_ticks,
          whole.system_ticks, whole.seconds, whole.read_speed,
          whole.write_speed);
      // Shows each run's line as it ends, even when stdout is a pipe or a file.
      std::fflush(stdout);
      // Stored by kind, not by step, so the ratios below always divide the same way round.
      wholes[which] = whole;
    }
    // Paired within the round, so both runs saw similar conditions. 6 s against 5 s gives 1.2,
    // slower without huge pages; for the speeds below, slower is under 1.
    seconds_ratio.push_back(wholes[1].seconds / wholes[0].seconds);
    read_ratio.push_back(wholes[1].read_speed / wholes[0].read_speed);
    write_ratio.push_back(wholes[1].write_speed / wholes[0].write_speed);
  }
  // At 100 ticks a second one tick is 10 ms, the finest step the CPU figures can show.
  const std::string tick =
      " (" + std::to_string(1000 / ticks_per_second()) + " ms ticks)";
  // The two peaks are the only targets here; the rows after them are shown without a verdict and
  // cannot change the exit status.
  rows->push_back(largest_within("3 peak RSS, huge pages (MiB, largest)",
                                 peak[0], at_most(kPeakMibHugePagesMax)));
  rows->push_back(largest_within("3 peak RSS, THP disabled (MiB, largest)",
                                 peak[1], at_most(kPeakMibNoThpMax)));
  // Every round adds one value to each list, so rounds is also the number made.
  rows->push_back(shown("3 user CPU, huge pages" + tick, user[0], rounds));
  rows->push_back(shown("3 user CPU, THP disabled" + tick, user[1], rounds));
  rows->push_back(shown("3 whole run, huge pages (s)", seconds[0], rounds));
  rows->push_back(shown("3 whole run, THP disabled (s)", seconds[1], rounds));
  rows->push_back(shown("3 whole run, THP disabled / huge pages",
                        seconds_ratio, rounds));
  rows->push_back(shown("3 reported read MB/sec, THP disabled / huge pages",
                        read_ratio, rounds));
  rows->push_back(shown("3 reported write MB/sec, THP disabled / huge pages",
                        write_ratio, rounds));
}
