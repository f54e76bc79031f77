// A clean slate for a test of the disk test's logic: the fake platform
// reset, and the program's shared records as they are at process start.
#ifndef QUILLAVERDIN_TESTS_FAKE_FRESH_RUN_H
#define QUILLAVERDIN_TESTS_FAKE_FRESH_RUN_H

#include <cstring>

#include "fake/fake_platform.h"
#include "disk_test.h"
#include "random_pool.h"

inline void start_fresh_run() {
  fake::reset();
  std::memset(worker_slots, 0, sizeof worker_slots);
  start_signal = StartSignal{};
  random_state = 1;
}

#endif  // QUILLAVERDIN_TESTS_FAKE_FRESH_RUN_H
