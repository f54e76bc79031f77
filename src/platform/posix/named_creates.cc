#include "named_creates.h"

#include <poll.h>

#include <atomic>
#include <cstdint>

#include "exit_signals.h"
#include "system_calls.h"

namespace platform {
namespace {

// A create counts itself before it looks at ending, and the handler sets
// ending before it looks at the count: one of the two always sees the
// other.
std::atomic<int> under_way{0};
std::atomic<bool> ending{false};

}  // namespace

void named_create_begins(sigset_t* saved) {
  block_exit_signals(saved);
  under_way.fetch_add(1);
  if (!ending.load()) return;
  under_way.fetch_sub(1);
  // The handler is ending the process; with this thread's signals blocked,
  // this waits for that end.
  for (;;) system_calls.poll(nullptr, 0, -1);
}

void named_create_ends(const sigset_t* saved) {
  under_way.fetch_sub(1);
  restore_signal_mask(*saved);
}

void wait_for_named_creates(std::int64_t deadline) {
  ending.store(true);
  while (under_way.load() > 0 && monotonic_nanoseconds() < deadline) {
    system_calls.poll(nullptr, 0, 1);  // a millisecond
  }
}

}  // namespace platform
