// The main thread's part: checks the command line, starts the workers,
// releases them together once all are ready, times the sorts and reports.
#ifndef QUILLAVERDIN_TEST_RUN_CONTROLLER_H
#define QUILLAVERDIN_TEST_RUN_CONTROLLER_H

#include <cstdint>

// Exit codes: 0 after a clean run or a help request, 2 after a bad command
// line, 1 after a run that failed (a worker could not prepare, or a timed
// transfer failed).
int run_controller(int argc, char** argv);

// Sums the slots and prints the five report lines. The tick counts are the
// millisecond marks taken around the timed phase.
void print_report(std::uint32_t first_tick, std::uint32_t second_tick);

#endif  // QUILLAVERDIN_TEST_RUN_CONTROLLER_H
