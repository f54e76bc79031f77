// Events and threads over one mutex and condition variable per object.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include "object.h"
#include "system_calls.h"

namespace platform {
namespace {

void signal_object(Object* object) {
  std::lock_guard<std::mutex> hold(object->mutex);
  object->signalled = true;
  object->changed.notify_all();
}

// The thread holds its own object until it has signalled its end, so the
// handle may be closed at any time.
void* thread_start(void* context) {
  auto* thread = static_cast<Object*>(context);
  thread->entry(thread->argument);
  signal_object(thread);
  object_release(thread);
  return nullptr;
}

// A thread's stack is of this size whatever the stack size limit
// (ulimit -s), which glibc would otherwise take for it: 32 GiB stacks could
// not be had at all, 16 KiB ones overflow. A worker needs about 35 KiB at
// most (the block sort 256 calls deep, printing a failure at the bottom);
// the rest is room for the sanitizers' larger frames.
constexpr std::size_t kThreadStackBytes = std::size_t{256} * 1024;

std::size_t thread_stack_bytes() {
  // Some systems (64 KiB pages) want more than that of any thread.
  const long least = sysconf(_SC_THREAD_STACK_MIN);
  return least > 0 && static_cast<std::size_t>(least) > kThreadStackBytes
             ? static_cast<std::size_t>(least)
             : kThreadStackBytes;
}

}  // namespace

Handle CreateEventA() { return object_new(ObjectKind::kEvent); }

int SetEvent(Handle event) {
  if (!object_hold(event)) return 0;
  const bool is_event = event->kind == ObjectKind::kEvent;
  if (is_event) {
    signal_object(event);
  } else {
    set_last_error(EBADF);
  }
  object_release(event);
  return is_event ? 1 : 0;
}

Handle CreateThread(int (*entry)(int), int argument) {
  Object* thread = object_new(ObjectKind::kThread);
  if (thread == nullptr) return nullptr;
  thread->entry = entry;
  thread->argument = argument;
  object_hold(thread);  // the running thread's own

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
    object_release(thread);
    int no_descriptor;
    object_close(thread, &no_descriptor);
    set_last_error(static_cast<std::uint32_t>(error));
    return nullptr;
  }
  return thread;
}

std::uint32_t WaitForSingleObject(Handle handle, std::uint32_t milliseconds) {
  // Held for the whole wait: a close meanwhile must not hand the entry on.
  if (!object_hold(handle)) return WAIT_FAILED;
  bool done = false;
  {
    std::unique_lock<std::mutex> hold(handle->mutex);
    const auto signalled = [handle] { return handle->signalled; };
    if (milliseconds == INFINITE) {
      handle->changed.wait(hold, signalled);
      done = true;
    } else {
      done = handle->changed.wait_for(
          hold, std::chrono::milliseconds(milliseconds), signalled);
    }
  }
  object_release(handle);
  return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

}  // namespace platform
