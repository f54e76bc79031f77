// Every target of the benchmarks, in one place. Each bare arm does exactly
// the work the program must do, so each bound is the limit for that work:
// what the program may add to it, not a guess at the device.
#ifndef QUILLAVERDIN_BENCH_TARGETS_H
#define QUILLAVERDIN_BENCH_TARGETS_H

// Benchmarks 1 and 2 alternate their arms this many times a round: with
// the default rounds, enough values that a median's interval is a few per
// cent wide on a quiet machine.
constexpr int kAlternationsPerRound = 8;
// The fewest values a round gives any figure that is judged: benchmark 2's
// one whole run of the workers a round, one value per worker.
constexpr int kFewestValuesPerRound = 4;
// A figure's median and its interval are judged only from at least this
// many values (its undisturbed alternations, say): with fewer, a bootstrap
// interval is too narrow to be trusted, and the figure is not resolved.
// Rounds that cannot give that many are refused.
constexpr int kVerdictValuesMin = 10;
// Device MiB per MiB an arm moved above which other traffic was on some
// device under the directory meanwhile (the busiest device counts): that
// alternation is left out, since other work slows one arm at random.
constexpr double kOwnTrafficOnly = 1.01;

// 1: one worker's sort against a bare pread/pwrite replay of the same
// transfers on the same file, from a buffer in huge pages as the worker's.
constexpr double kSortWallRatioMax = 1.02;
// Device requests of the program's sort against the replay's, which makes
// one per transfer: compared within each alternation, since other users'
// small requests on a shared device add to both arms alike and can
// outnumber their MiB.
constexpr double kRequestsRatioMax = 1.05;
// The program's per-transfer speeds against the replay's own clock.
constexpr double kSpeedRatioLow = 0.95;
constexpr double kSpeedRatioHigh = 1.05;

// 2: the preparation of four files against four bare writers that make
// the same pool and the same 1 MiB copy into an aligned buffer before
// each write; user CPU against those writers' own.
// Compared, like 1, over the undisturbed alternations of the two arms, the
// user CPU as the ratio within each alternation too.
constexpr double kPreparationRatioMax = 1.05;
constexpr double kPreparationUserRatioMax = 1.2;
// The report's summed transfer times against the workers' own spans from
// the release to each one's end: all a worker does outside its timed
// transfers (key comparisons, loop steps) must stay small. Against four
// times the phase's wall time the sum also loses the time between the
// first and the last worker's end, which only shows how unequal the
// sorts were.
constexpr double kCoverageLow = 0.95;
constexpr double kCoverageHigh = 1.0;

// 3: peak resident memory of whole runs of the real binary: the 3 MiB
// buffers (4 MiB each in huge pages), the threads' stacks and the image.
constexpr double kPeakMibHugePagesMax = 20.0;
constexpr double kPeakMibNoThpMax = 16.0;

#endif  // QUILLAVERDIN_BENCH_TARGETS_H
