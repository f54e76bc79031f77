// The main thread's part: checks the command line, starts the workers,
// releases them together once all are ready, times the sorts and reports.
#ifndef QUILLAVERDIN_TEST_RUN_CONTROLLER_H
#define QUILLAVERDIN_TEST_RUN_CONTROLLER_H

#include <cstdint>

#include "disk_test.h"

// Exit codes: 0 after a clean run or a help request, 2 after a bad command
// line, 1 after a run that failed (a worker could not be started or could
// not prepare, or a timed transfer failed).
int run_controller(int argc, char** argv);

// What a caller that times a run sees of it between its phases (the
// benchmark does); run_controller's own run has none.
struct RunWatch {
  // Every worker is ready and none released yet. False ends the run there:
  // the workers are released only to close their files, and run_phases
  // returns 0 with nothing more printed.
  bool (*prepared)();
  // Every worker has ended; their handles are still open.
  void (*ended)();
};

// The run after its header, as run_controller runs it: starts the workers,
// waits until each is ready (or aborts the run, saying which could not be
// started or prepare), releases them together, times the sorts and prints
// the report. Returns the run's exit code, 1 or 0. watch may be null.
int run_phases(const RunWatch* watch);

// Sums the slots and prints the five report lines. The tick counts are the
// millisecond marks taken around the timed phase.
void print_report(std::uint32_t first_tick, std::uint32_t second_tick);

#endif  // QUILLAVERDIN_TEST_RUN_CONTROLLER_H
