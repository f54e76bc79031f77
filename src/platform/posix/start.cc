// What the process needs before its first operation, set up once by main:
// the end of the process by exit() or by a signal must not lose output or
// leave a name, and the main thread must have the stack it will need.
#include <cstdlib>

#include "exit_signals.h"
#include "platform/platform.h"
#include "stack_room.h"

namespace platform {
namespace {

void flush_at_exit() { console_flush(); }

}  // namespace

void start() {
  require_stack_room();
  std::atexit(flush_at_exit);
  set_up_exit_signals();
}

}  // namespace platform
