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

// The run's first steps, also driven by the benchmark that times them.
// start_workers creates the start signal, then for each worker in order
// prints "Creating thread %i", creates its ready signal and starts it. A
// signal or thread that cannot be created gets one line, "CreateEventA
// failed: ..." or "CreateThread failed: ...", and leaves its worker without
// a thread; without a start signal no worker is started at all.
void start_workers();
// True once the worker has raised its ready signal; false once it can no
// longer do so: its thread has ended (or never started) without it, or it
// has no ready signal to raise.
bool wait_until_ready(const WorkerSlot& slot);

// Sums the slots and prints the five report lines. The tick counts are the
// millisecond marks taken around the timed phase.
void print_report(std::uint32_t first_tick, std::uint32_t second_tick);

#endif  // QUILLAVERDIN_TEST_RUN_CONTROLLER_H
