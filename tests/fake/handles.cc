// The fake's handles, events, threads and waits, over the platforms' own
// object table and the standard library's threads; and the controls that
// concern every part of it.
#include "fake/handles.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <thread>

#include "support/call_faults.h"
#include "waits.h"

namespace fake {

std::mutex state_mutex;

namespace {

using platform::Handle;
using platform::Object;
using platform::ObjectKind;

constexpr int kOperationCount = static_cast<int>(Operation::kCloseHandle) + 1;

std::mutex table_mutex;
support::CallFault faults[kOperationCount];
thread_local std::uint32_t last_error = 0;

// Threads that still hold their object; reset() waits for them. Never
// destroyed: a detached thread may still be counted out while the process
// exits.
std::mutex& threads_mutex = *new std::mutex;
std::condition_variable& threads_changed = *new std::condition_variable;
int threads_running = 0;

void thread_ended() {
  std::lock_guard<std::mutex> hold(threads_mutex);
  threads_running -= 1;
  threads_changed.notify_all();
}

}  // namespace

bool injected_failure(Operation operation) {
  std::uint32_t error = 0;
  if (!support::call_fails(faults[static_cast<int>(operation)], &error)) {
    return false;
  }
  platform::set_last_error(error);
  return true;
}

void reset() {
  {
    std::unique_lock<std::mutex> hold(threads_mutex);
    threads_changed.wait(hold, [] { return threads_running == 0; });
  }
  std::lock_guard<std::mutex> hold(state_mutex);
  platform::clear_objects();
  for (support::CallFault& fault : faults) support::clear_fault(fault);
  forget_files();
  forget_memory();
  forget_clock_and_console();
}

void fail(Operation operation, int nth, std::uint32_t error, bool persistent) {
  support::arm_fault(faults[static_cast<int>(operation)], nth, error,
                     persistent);
}

int calls(Operation operation) {
  return faults[static_cast<int>(operation)].calls.load();
}

int failures(Operation operation) {
  return faults[static_cast<int>(operation)].failed.load();
}

int open_handles() { return platform::open_objects(); }

int open_files() { return platform::open_files(); }

}  // namespace fake

namespace platform {

using fake::Operation;

const std::uint32_t kErrorTooManyObjects = EMFILE;
const std::uint32_t kErrorNotAHandle = EBADF;

void lock_objects() { fake::table_mutex.lock(); }
void unlock_objects() { fake::table_mutex.unlock(); }

void set_last_error(std::uint32_t code) { fake::last_error = code; }

std::uint32_t GetLastError() { return fake::last_error; }

void start() {}

Handle CreateEventA() {
  if (fake::injected_failure(Operation::kCreateEvent)) return nullptr;
  return new_signal_object(ObjectKind::kEvent);
}

Handle CreateThread(int (*entry)(int), int argument) {
  if (fake::injected_failure(Operation::kCreateThread)) return nullptr;
  Object* thread = new_signal_object(ObjectKind::kThread);
  if (thread == nullptr) return nullptr;
  object_hold(thread);  // the running thread's own
  {
    std::lock_guard<std::mutex> hold(fake::threads_mutex);
    fake::threads_running += 1;
  }
  // Detached: the handle, not a join, tells when the thread has ended.
  std::thread([thread, entry, argument] {
    entry(argument);
    raise_signal(thread);
    object_release(thread);
    fake::thread_ended();
  }).detach();
  return thread;
}

int CloseHandle(Handle handle) {
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  const bool failing = fake::injected_failure(Operation::kCloseHandle);
  const std::uint32_t injected = GetLastError();
  SystemHandle file = kNoSystemHandle;
  if (!object_close(handle, &file)) {
    if (failing) set_last_error(injected);
    return 0;
  }
  if (file != kNoSystemHandle) fake::file_closed(static_cast<int>(file));
  return failing ? 0 : 1;
}

}  // namespace platform
