// Internal to the in-memory platform: what a Handle points to, the table of
// them, the calling thread's last error and the failures tests arm.
//
// Records are never destroyed or reused: a thread or a wait may still hold
// one after its handle is closed, and a stale handle then still points at
// a record, marked closed. A run makes a dozen, a whole test program a few
// thousand.
#ifndef QUILLAVERDIN_TESTS_FAKE_HANDLES_H
#define QUILLAVERDIN_TESTS_FAKE_HANDLES_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "fake/controls.h"
#include "platform/platform.h"

namespace fake {

enum class Kind : std::uint8_t { kEvent, kThread, kFile };

// Guards every record of the fake but an object's signal.
extern std::mutex state_mutex;

}  // namespace fake

namespace platform {

struct Object {
  fake::Kind kind;
  bool open;  // until CloseHandle; guarded by fake::state_mutex
  // Events and threads: set once raised or ended, guarded by mutex.
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled;
  // Files: the in-memory file's number, or -1 after a failed open, whose
  // cause is then kept in open_error.
  int file;
  std::uint32_t open_error;
  std::uint64_t position;
};

}  // namespace platform

namespace fake {

// With state_mutex held: a new open handle of kind, or nullptr (last error
// EMFILE) when as many are open as a process of the program may hold.
platform::Object* new_object(Kind kind);
// With state_mutex held: whether handle is an open handle of kind.
bool is_open(platform::Handle handle, Kind kind);

// Counts a call of operation; true when it is to fail, with the last error
// set to the armed code.
bool injected_failure(Operation operation);
void set_last_error(std::uint32_t code);

// Parts of reset(), with state_mutex held.
void forget_files();
void forget_memory();
void forget_clock_and_console();
// With state_mutex held: file number file has been closed.
void file_closed(int file);

}  // namespace fake

#endif  // QUILLAVERDIN_TESTS_FAKE_HANDLES_H
