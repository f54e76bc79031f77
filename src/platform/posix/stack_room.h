// Internal to the platform layer: how far the main thread's stack may
// still grow. The kernel grows it on demand as far as the stack size limit
// (ulimit -s) allows, counted from the top of the stack, where the program's
// arguments and environment lie.
#ifndef QUILLAVERDIN_PLATFORM_STACK_ROOM_H
#define QUILLAVERDIN_PLATFORM_STACK_ROOM_H

#include <cstddef>

namespace platform {

struct StackRoom {
  std::size_t limit;      // the soft stack size limit, in bytes
  std::size_t used;       // from the top of the stack to the caller
  std::size_t available;  // below the caller, within the limit
};

// For the calling thread if it is the main thread. available is SIZE_MAX
// where there is no limit or it cannot be told (another thread, whose stack
// is of its own size; no record of where the stack begins).
StackRoom main_stack_room();

// For the main thread at the start, before the program's frames need the
// room: a limit too small ends the process with one "Panic!" line and
// status 1, instead of a crash without a word later on.
void require_stack_room();

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_STACK_ROOM_H
