// The three benchmarks. Each runs its rounds, prints one line per
// alternation or run and adds its figures to the table that main prints at
// the end; every row's figure starts with the number of the benchmark that
// made it, and every bound comes from targets.h.
#ifndef QUILLAVERDIN_BENCH_BENCHES_H
#define QUILLAVERDIN_BENCH_BENCHES_H

#include <string>

#include "bench_util.h"
#include "devices.h"
#include "verdicts.h"

// 1: the program's sort of one real scratch file against a bare replay of
// the same transfers (recorded from the program's own sort in an untimed
// round) on the same file: wall time, device requests, and the
// per-transfer speeds against the replay's own clock; and the replay from
// ordinary pages against huge pages.
void bench_sort_replay(int rounds, const Volume& volume, Rows* rows);
// 2: the program's workers preparing four files against four bare writers
// doing the same preparation (one child process per alternation and arm):
// wall time and user CPU; then whole runs of the workers for the report's
// summed times.
void bench_preparation(int rounds, const std::string& self, Rows* rows);
// 3: peak memory and user CPU of whole runs of the real binary, with and
// without transparent huge pages.
void bench_whole_run(int rounds, const std::string& self,
                     const std::string& binary, Rows* rows);

// The child sides of 2: the program's four workers run once, timing the
// preparation and the timed phase precisely, printing the program's own
// report followed by one "bench:" line of figures (with prepare_only, the
// preparation's figures alone); and the four bare writers, printing
// theirs the same way.
int run_workers_once(const Volume& volume, bool prepare_only);
int run_bare_writers(const Volume& volume);
void print_preparation(double seconds, long user, double device_mib);

#endif  // QUILLAVERDIN_BENCH_BENCHES_H
