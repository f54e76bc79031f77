#include "sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace platform {
namespace {

struct Signal {
  std::mutex mutex;
  std::condition_variable changed;
  bool raised;
};

// Beside each table entry, in static storage, so that no allocation can
// fail before main (under a small address-space limit that would end the
// process by std::terminate). Made once, at static initialisation, and
// never destroyed: a thread may still be waiting on an object while the
// process exits, and a destroyed condition variable must have no waiter.
alignas(Signal) unsigned char signal_storage[sizeof(Signal) * kObjectCapacity];

Signal* made_signals() {
  auto* const made = reinterpret_cast<Signal*>(signal_storage);
  for (int i = 0; i < kObjectCapacity; ++i) new (&made[i]) Signal{};
  return made;
}

Signal* const signals = made_signals();

Signal& signal_of(const Object* object) {
  return signals[object_index(object)];
}

// A new object's signal, before anyone can wait on it.
Object* not_signalled(Object* object) {
  if (object == nullptr) return nullptr;
  Signal& signal = signal_of(object);
  std::lock_guard<std::mutex> hold(signal.mutex);
  signal.raised = false;
  return object;
}

// Signalled for good; every present and later waiter is released.
void raise_signal(const Object* object) {
  Signal& signal = signal_of(object);
  std::lock_guard<std::mutex> hold(signal.mutex);
  signal.raised = true;
  signal.changed.notify_all();
}

bool wait_for_signal(const Object* object, std::uint32_t milliseconds) {
  Signal& signal = signal_of(object);
  std::unique_lock<std::mutex> hold(signal.mutex);
  const auto raised = [&signal] { return signal.raised; };
  if (milliseconds == INFINITE) {
    signal.changed.wait(hold, raised);
    return true;
  }
  return signal.changed.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                 raised);
}

}  // namespace

Object* new_event_object() {
  return not_signalled(object_new(ObjectKind::kEvent));
}

Object* new_thread_object(int (*entry)(int), int argument) {
  return not_signalled(object_new_thread(entry, argument));
}

void run_thread(Object* thread) {
  thread->entry(thread->argument);
  raise_signal(thread);
  object_release(thread);
}

int SetEvent(Handle event) {
  if (!object_hold(event)) return 0;
  const bool is_event = event->kind == ObjectKind::kEvent;
  if (is_event) {
    raise_signal(event);
  } else {
    set_last_error(kErrorNotAHandle);
  }
  object_release(event);
  return is_event ? 1 : 0;
}

std::uint32_t WaitForSingleObject(Handle handle, std::uint32_t milliseconds) {
  // Held for the whole wait: a close meanwhile must not hand the entry on.
  if (!object_hold(handle)) return WAIT_FAILED;
  const bool done = wait_for_signal(handle, milliseconds);
  object_release(handle);
  return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

}  // namespace platform
