// Internal to the platform layer: the records behind a Handle, kept in one
// static table so that none is ever left unreachable on the heap. An entry
// is reused only once nothing holds its object: not the handle, not the
// thread an object stands for, not a wait.
#ifndef QUILLAVERDIN_PLATFORM_OBJECT_H
#define QUILLAVERDIN_PLATFORM_OBJECT_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/platform.h"

namespace platform {

enum class ObjectKind : std::uint8_t { kFree, kEvent, kThread, kFile };

struct Object {
  ObjectKind kind;
  // Guarded by the table's mutex: whether the handle is still open, and how
  // many hold the object (the open handle among them); at 0 it is free.
  bool open;
  int references;
  // Events and threads: signalled once set or ended, guarded by mutex.
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled;
  // Threads.
  int (*entry)(int);
  int argument;
  // Files: the descriptor (for the in-memory fake, its file number), or -1
  // after a failed open, whose cause is then kept in open_error.
  int fd;
  std::uint32_t open_error;
  std::uint64_t position;
};

// A cleared object of the given kind, held by its open handle alone, or
// nullptr (last error EMFILE) when the table is full.
Object* object_new(ObjectKind kind);
// A further hold on an open event or thread handle, for the length of a
// call on it; false (last error EBADF) for anything else.
bool object_hold(Handle handle);
// Takes one hold away; the last returns the entry to the table.
void object_release(Object* object);
// Closes the handle: its hold goes, and with the last hold the entry.
// Returns nonzero, or 0 (last error EBADF) when handle is not open. A
// file's descriptor comes back in *descriptor (-1 for any other object):
// read under the table's lock, as another thread's last release may be
// freeing the entry at that moment.
int object_close(Handle handle, int* descriptor);

// A 64-bit count split the way LARGE_INTEGER holds it.
inline LARGE_INTEGER large_integer(std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  return {static_cast<std::uint32_t>(bits),
          static_cast<std::int32_t>(bits >> 32)};
}

// Records the calling thread's last-error code.
void set_last_error(std::uint32_t code);

// Checks that file is a file handle whose open succeeded; otherwise records
// the reason (the failed open's own cause, or EBADF) and returns false.
bool file_usable(Handle file);
// SetFilePointer's work, the same over any file: positions are kept in the
// handle.
std::uint32_t set_file_position(Handle file, std::int32_t distance);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_OBJECT_H
