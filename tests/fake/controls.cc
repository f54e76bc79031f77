// The controls of fake/controls.h that concern every part of the fake: the
// failures tests arm, the counts of calls and handles, and reset().
#include <cstdint>

#include "fake/state.h"
#include "support/call_faults.h"

namespace fake {

std::mutex state_mutex;

namespace {

constexpr int kOperationCount = static_cast<int>(Operation::kCloseHandle) + 1;

support::CallFault faults[kOperationCount];

}  // namespace

bool injected_failure(Operation operation) {
  std::uint32_t error = 0;
  if (!support::call_fails(faults[static_cast<int>(operation)], &error)) {
    return false;
  }
  platform::set_last_error(error);
  return true;
}

void reset() {
  wait_for_threads();
  std::lock_guard<std::mutex> hold(state_mutex);
  platform::clear_objects();
  for (support::CallFault& fault : faults) support::clear_fault(fault);
  forget_files();
  forget_memory();
  forget_clock();
  forget_console();
}

void fail(Operation operation, int nth, std::uint32_t error, bool persistent) {
  support::arm_fault(faults[static_cast<int>(operation)], nth, error,
                     persistent);
}

int calls(Operation operation) {
  return faults[static_cast<int>(operation)].calls.load();
}

int failures(Operation operation) {
  return faults[static_cast<int>(operation)].failed.load();
}

int open_handles() { return platform::open_objects(); }

int open_files() { return platform::open_files(); }

}  // namespace fake
