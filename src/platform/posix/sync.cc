// Events and threads: table entries whose signal (shared/sync.h) is set
// once raised or ended; shared/sync.cc sets and waits on them.
#include <pthread.h>
#include <unistd.h>

#include "object_table.h"
#include "sync.h"
#include "system_calls.h"

namespace platform {
namespace {

void* thread_start(void* thread) {
  run_thread(static_cast<Object*>(thread));
  return nullptr;
}

// A thread's stack is of this size whatever the stack size limit
// (ulimit -s), which glibc would otherwise take for it: a limit of
// gigabytes must not keep a worker from starting, nor one of a few KiB let
// it overflow. A worker needs about 35 KiB at most (the block sort 256
// calls deep, printing a failure at the bottom); the rest is room for the
// sanitizers' larger frames.
constexpr std::size_t kThreadStackBytes = std::size_t{256} * 1024;

std::size_t thread_stack_bytes() {
  // Some systems (64 KiB pages) want more than that of any thread.
  const long least = sysconf(_SC_THREAD_STACK_MIN);
  return least > 0 && static_cast<std::size_t>(least) > kThreadStackBytes
             ? static_cast<std::size_t>(least)
             : kThreadStackBytes;
}

}  // namespace

Handle CreateEventA() { return new_event_object(); }

Handle CreateThread(int (*entry)(int), int argument) {
  Object* thread = new_thread_object(entry, argument);
  if (thread == nullptr) return nullptr;
  // Detached: the handle, not a join, tells when the thread has ended.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, thread_stack_bytes());
  pthread_t id;
  const int error =
      system_calls.pthread_create(&id, &attributes, thread_start, thread);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    object_thread_not_started(thread, static_cast<std::uint32_t>(error));
    return nullptr;
  }
  return thread;
}

}  // namespace platform
