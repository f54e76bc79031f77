// Events and threads over one mutex and condition variable per object.
#include <pthread.h>

#include <cerrno>
#include <chrono>

#include "platform/object.h"
#include "platform/system_calls.h"

namespace platform {
namespace {

void signal_object(Object* object) {
  std::lock_guard<std::mutex> hold(object->mutex);
  object->signalled = true;
  object->changed.notify_all();
}

void* thread_start(void* context) {
  auto* thread = static_cast<Object*>(context);
  thread->entry(thread->argument);
  signal_object(thread);
  return nullptr;
}

}  // namespace

Handle CreateEventA() { return object_new(ObjectKind::kEvent); }

int SetEvent(Handle event) {
  if (event == nullptr || event->kind != ObjectKind::kEvent) {
    set_last_error(EBADF);
    return 0;
  }
  signal_object(event);
  return 1;
}

Handle CreateThread(int (*entry)(int), int argument) {
  Object* thread = object_new(ObjectKind::kThread);
  if (thread == nullptr) return nullptr;
  thread->entry = entry;
  thread->argument = argument;

  // Detached: the handle, not a join, tells when the thread has ended.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t id;
  const int error =
      system_calls.pthread_create(&id, &attributes, thread_start, thread);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    object_free(thread);
    set_last_error(static_cast<std::uint32_t>(error));
    return nullptr;
  }
  return thread;
}

std::uint32_t WaitForSingleObject(Handle handle, std::uint32_t milliseconds) {
  if (handle == nullptr || (handle->kind != ObjectKind::kEvent &&
                            handle->kind != ObjectKind::kThread)) {
    set_last_error(EBADF);
    return WAIT_FAILED;
  }
  std::unique_lock<std::mutex> hold(handle->mutex);
  const auto signalled = [handle] { return handle->signalled; };
  if (milliseconds == INFINITE) {
    handle->changed.wait(hold, signalled);
    return WAIT_OBJECT_0;
  }
  const bool done = handle->changed.wait_for(
      hold, std::chrono::milliseconds(milliseconds), signalled);
  return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

}  // namespace platform
