// Every target of the benchmarks, in one place. Each bare arm does exactly
// the work the program must do, so each bound is the limit for that work:
// what the program may add to it, not a guess at the device.
#ifndef QUILLAVERDIN_BENCH_TARGETS_H
#define QUILLAVERDIN_BENCH_TARGETS_H

// Where a benchmark alternates its arms, each ratio is taken over the
// alternations in which the device moved nothing but the two arms' own
// transfers; with fewer than kUndisturbedAlternationsMin of them the run
// was too disturbed by other work on the disk to say anything.
constexpr double kUndisturbedAlternationsMin = 10;
// Device MiB per MiB an arm moved above which other traffic was on the
// disk meanwhile.
constexpr double kOwnTrafficOnly = 1.01;

// 1: one worker's sort against a bare pread/pwrite replay of the same
// transfers on the same file, from a buffer in huge pages as the worker's.
constexpr double kSortWallRatioMax = 1.02;
constexpr double kRequestsPerTransferMax = 1.05;
// The program's per-transfer speeds against the replay's own clock.
constexpr double kSpeedRatioLow = 0.95;
constexpr double kSpeedRatioHigh = 1.05;

// 2: the preparation of four files against four bare writers that make
// the same pool and the same 1 MiB copy into an aligned buffer before
// each write; user CPU against those writers' own.
// Compared, like 1, over the undisturbed alternations of the two arms.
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
