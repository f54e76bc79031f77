// Internal to the in-memory platform: the lock over its own records, the
// failures tests arm, and each file's part of reset(). Its handles are the
// platforms' own object table (object_table.h), events and thread ends
// their signals (shared/sync.h); its last error and the table's lock are
// the errno platforms' (shared/errno_objects.cc).
#ifndef QUILLAVERDIN_TESTS_FAKE_STATE_H
#define QUILLAVERDIN_TESTS_FAKE_STATE_H

#include <cstdint>
#include <mutex>

#include "fake/controls.h"
#include "hooks.h"
#include "object_table.h"
#include "platform/platform.h"

namespace fake {

// Guards the fake's own records: files, memory, clock, console. Taken
// before the object table's lock where both are needed.
extern std::mutex state_mutex;

// Counts a call of operation; true when it is to fail, with the last error
// set to the armed code.
bool injected_failure(Operation operation);

// Parts of reset(). wait_for_threads first, without state_mutex: every
// thread of the last run has let its object go; the rest with it held.
void wait_for_threads();
void forget_files();
void forget_memory();
void forget_clock();
void forget_console();

}  // namespace fake

#endif  // QUILLAVERDIN_TESTS_FAKE_STATE_H
