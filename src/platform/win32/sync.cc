// Events, threads and waits over the system's own.
#include "objects.h"
#include "system_calls.h"

namespace platform {
namespace {

// The thread holds its own record (object_new_thread) until its entry has
// returned, so its handle may be closed while it runs.
DWORD WINAPI thread_start(void* context) {
  auto* thread = static_cast<Object*>(context);
  thread->entry(thread->argument);
  release(thread);
  return 0;
}

// Gives a record whose system handle could not be made back to the table,
// keeping the system's reason as last error.
void discard(Object* object) {
  const DWORD cause = ::GetLastError();
  CloseHandle(object);
  ::SetLastError(cause);
}

}  // namespace

Handle CreateEventA() {
  Object* event = object_new(ObjectKind::kEvent);
  if (event == nullptr) return nullptr;
  const HANDLE native =
      system_calls.CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (native == nullptr) {
    discard(event);
    return nullptr;
  }
  object_attach(event, system_handle(native));
  return event;
}

int SetEvent(Handle event) {
  if (!object_hold(event)) return 0;
  int result = 0;
  if (event->kind != ObjectKind::kEvent) {
    ::SetLastError(ERROR_INVALID_HANDLE);
  } else {
    result = system_calls.SetEvent(native_of(event)) ? 1 : 0;
  }
  release(event);
  return result;
}

Handle CreateThread(int (*entry)(int), int argument) {
  Object* thread = object_new_thread(entry, argument);
  if (thread == nullptr) return nullptr;
  const HANDLE native =
      system_calls.CreateThread(nullptr, 0, thread_start, thread, 0, nullptr);
  if (native == nullptr) {
    object_thread_not_started(thread, ::GetLastError());
    return nullptr;
  }
  object_attach(thread, system_handle(native));
  return thread;
}

std::uint32_t WaitForSingleObject(Handle handle, std::uint32_t milliseconds) {
  // Held for the whole wait: a close meanwhile must not close the system's
  // handle under it.
  static_assert(INFINITE == win32::kInfinite, "no time limit is the same");
  if (!object_hold(handle)) return WAIT_FAILED;
  const DWORD result =
      system_calls.WaitForSingleObject(native_of(handle), milliseconds);
  release(handle);
  if (result == win32::kWaitObject0) return WAIT_OBJECT_0;
  if (result == win32::kWaitTimeout) return WAIT_TIMEOUT;
  return WAIT_FAILED;
}

}  // namespace platform
