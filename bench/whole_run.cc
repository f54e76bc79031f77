// Benchmark 3: whole runs of the real binary, alternately as it is and with
// transparent huge pages disabled for the process, measured by the kernel's
// accounting of the child (peak resident set, user CPU time). Each run is
// started by a small launcher process, as /usr/bin/time would start it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "benches.h"
#include "targets.h"

namespace {

struct Whole {
  double peak_mib;
  double user_ticks;
  double system_ticks;
  double read_speed;  // as reported
  double write_speed;
  double seconds;
};

Whole whole_round(const std::string& self, const std::string& binary,
                  bool no_thp) {
  const ChildRun run = run_child({self, "--launch", binary}, no_thp);
  if (run.status != 0) {
    std::fprintf(stderr, "bench: the run failed:\n%s", run.output.c_str());
    std::exit(1);
  }
  return {number_after(run.output, "launch: maxrss_kb ") / 1024.0,
          number_after(run.output, " user_ticks "),
          number_after(run.output, " system_ticks "),
          number_after(run.output, "Av. read speed:"),
          number_after(run.output, "Av. write speed:"), run.seconds};
}

double largest(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

}  // namespace

void bench_whole_run(int rounds, const std::string& self,
                     const std::string& binary, Rows* rows) {
  std::vector<double> peak[2];
  std::vector<double> user[2];
  std::vector<double> read_speed[2];
  std::vector<double> write_speed[2];
  std::vector<double> seconds[2];
  const char* const kinds[2] = {"huge pages", "no THP    "};
  for (int round = 0; round < rounds; ++round) {
    for (int step = 0; step < 2; ++step) {
      const int which = (round + step) % 2;
      const Whole whole = whole_round(self, binary, which == 1);
      peak[which].push_back(whole.peak_mib);
      user[which].push_back(whole.user_ticks);
      read_speed[which].push_back(whole.read_speed);
      write_speed[which].push_back(whole.write_speed);
      seconds[which].push_back(whole.seconds);
      std::printf(
          "   round %d %s: peak RSS %6.2f MiB  user %3.0f ticks  system %3.0f "
          "ticks  run %6.2f s  read %8.1f MB/sec  write %8.1f MB/sec\n",
          round + 1, kinds[which], whole.peak_mib, whole.user_ticks,
          whole.system_ticks, whole.seconds, whole.read_speed,
          whole.write_speed);
      std::fflush(stdout);
    }
  }
  const std::string tick =
      " (" + std::to_string(1000 / ticks_per_second()) + " ms ticks, median)";
  rows->push_back(at_most("3 peak RSS, huge pages (MiB, largest)",
                          largest(peak[0]), kPeakMibHugePagesMax));
  rows->push_back(at_most("3 peak RSS, THP disabled (MiB, largest)",
                          largest(peak[1]), kPeakMibNoThpMax));
  rows->push_back(shown("3 user CPU, huge pages" + tick, median(user[0])));
  rows->push_back(shown("3 user CPU, THP disabled" + tick, median(user[1])));
  rows->push_back(shown("3 whole run, huge pages (s)", median(seconds[0])));
  rows->push_back(shown("3 whole run, THP disabled (s)", median(seconds[1])));
  rows->push_back(shown("3 reported read MB/sec, THP disabled / huge pages",
                        median(read_speed[1]) / median(read_speed[0])));
  rows->push_back(shown("3 reported write MB/sec, THP disabled / huge pages",
                        median(write_speed[1]) / median(write_speed[0])));
}
