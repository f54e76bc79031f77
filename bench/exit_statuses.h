// What the benchmark's exit status says; main.cc's usage comment lists
// them for the user.
#ifndef QUILLAVERDIN_BENCH_EXIT_STATUSES_H
#define QUILLAVERDIN_BENCH_EXIT_STATUSES_H

constexpr int kExitAllMet = 0;
// At least one target missed.
constexpr int kExitMissed = 1;
// A bad command line, or a directory that cannot be measured.
constexpr int kExitUsage = 2;
// None missed, but for at least one the machine was too noisy to tell.
constexpr int kExitNotResolved = 3;
// The benchmark itself could not run to its end (a failed system call, a
// child run that failed): no verdict at all, never to be read as one.
constexpr int kExitBroken = 4;

#endif  // QUILLAVERDIN_BENCH_EXIT_STATUSES_H
