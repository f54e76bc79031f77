// The fake's events and threads: the platforms' shared ones (shared/sync.h)
// on the standard library's threads, each of which reset() waits for.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fake/state.h"
#include "sync.h"

namespace fake {
namespace {

// Threads that still hold their object. Never destroyed: a detached thread
// may still be counted out while the process exits.
std::mutex& threads_mutex = *new std::mutex;
std::condition_variable& threads_changed = *new std::condition_variable;
int threads_running = 0;

void thread_ended() {
  std::lock_guard<std::mutex> hold(threads_mutex);
  threads_running -= 1;
  threads_changed.notify_all();
}

}  // namespace

void wait_for_threads() {
  std::unique_lock<std::mutex> hold(threads_mutex);
  threads_changed.wait(hold, [] { return threads_running == 0; });
}

}  // namespace fake

namespace platform {

using fake::Operation;

Handle CreateEventA() {
  if (fake::injected_failure(Operation::kCreateEvent)) return nullptr;
  return new_event_object();
}

Handle CreateThread(int (*entry)(int), int argument) {
  if (fake::injected_failure(Operation::kCreateThread)) return nullptr;
  Object* thread = new_thread_object(entry, argument);
  if (thread == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> hold(fake::threads_mutex);
    fake::threads_running += 1;
  }
  // Detached: the handle, not a join, tells when the thread has ended.
  std::thread([thread] {
    run_thread(thread);
    fake::thread_ended();
  }).detach();
  return thread;
}

}  // namespace platform
