// Internal to the in-memory platform: its lock, the calling thread's last
// error and the failures tests arm. Its handles are the platforms' own
// object table (object_table.h), events and thread ends their signals
// (waits.h).
#ifndef QUILLAVERDIN_TESTS_FAKE_HANDLES_H
#define QUILLAVERDIN_TESTS_FAKE_HANDLES_H

#include <cstdint>
#include <mutex>

#include "fake/controls.h"
#include "last_error.h"
#include "object_table.h"
#include "platform/platform.h"

namespace fake {

// Guards the fake's own records: files, memory, clock, console. Taken
// before the object table's lock where both are needed.
extern std::mutex state_mutex;

// Counts a call of operation; true when it is to fail, with the last error
// set to the armed code.
bool injected_failure(Operation operation);

// Parts of reset(), with state_mutex held.
void forget_files();
void forget_memory();
void forget_clock_and_console();
// With state_mutex held: file number file has been closed.
void file_closed(int file);

}  // namespace fake

#endif  // QUILLAVERDIN_TESTS_FAKE_HANDLES_H
