// Internal to the platform layer: whether the main thread's stack may grow
// as far as the program needs. The kernel grows it on demand as far as the
// stack size limit (ulimit -s) allows, counted in whole pages from the top
// of the stack, where the program's arguments and environment lie.
#ifndef QUILLAVERDIN_PLATFORM_STACK_ROOM_H
#define QUILLAVERDIN_PLATFORM_STACK_ROOM_H

#include <cstddef>

namespace platform {

struct StackRoom {
  std::size_t limit;    // the soft stack size limit as set, in bytes
  std::size_t allowed;  // the same cut down to whole pages, as it applies
  std::size_t need;     // whole pages from the top of the stack
};

// For the calling thread if it is the main thread. need is what that
// thread needs from the top of its stack down to the caller and, below
// that, the room of the program's deepest calls: the same in every run of
// one command line and environment, the kernel's random shift of the
// stack's start counted as its largest. need is 0 where there is no limit
// or it cannot be told (another thread, whose stack is of its own size; no
// record of where the stack begins).
StackRoom main_stack_room();

// For the main thread at the start, before the program's frames need the
// room: a limit below the need ends the process with one "Panic!" line,
// naming the limit and the need, and status 1, instead of a crash without
// a word later on. A limit of the need named lets the same command start.
void require_stack_room();

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_STACK_ROOM_H
