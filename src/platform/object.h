// Internal to the platform layer: the records behind a Handle, kept in one
// static table so that every object outlives any thread that holds it and
// none is ever left unreachable on the heap.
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

// A cleared object of the given kind, or nullptr (last error EMFILE) when
// the table is full.
Object* object_new(ObjectKind kind);
// Returns a file object to the table.
void object_free(Object* object);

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

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_OBJECT_H
