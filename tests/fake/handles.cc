// The fake's handles, events, threads and waits, over the standard
// library's threads, mutexes and condition variables; and the controls that
// concern every part of it.
#include "fake/handles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "support/call_faults.h"

namespace fake {

std::mutex state_mutex;

namespace {

using platform::Handle;
using platform::Object;

// A run holds 13 handles at most (5 events, 4 threads, 4 files); a finite
// table lets a test fill it.
constexpr std::size_t kHandleLimit = 64;
constexpr int kOperationCount = static_cast<int>(Operation::kCloseHandle) + 1;

// Never destroyed: a detached thread may still wait on a record while the
// process exits.
std::deque<Object>& objects = *new std::deque<Object>;
std::vector<Object*> open_objects;
support::CallFault faults[kOperationCount];
thread_local std::uint32_t last_error = 0;

// With state_mutex held.
void close_record(Object* object) {
  object->open = false;
  open_objects.erase(
      std::remove(open_objects.begin(), open_objects.end(), object),
      open_objects.end());
  if (object->kind == Kind::kFile && object->file >= 0) {
    file_closed(object->file);
  }
}

void raise_signal(Object* object) {
  std::lock_guard<std::mutex> hold(object->mutex);
  object->signalled = true;
  object->changed.notify_all();
}

// The event or thread behind handle, or nullptr (last error EBADF).
Object* waitable(Handle handle) {
  std::lock_guard<std::mutex> hold(state_mutex);
  if (is_open(handle, Kind::kEvent) || is_open(handle, Kind::kThread)) {
    return handle;
  }
  set_last_error(EBADF);
  return nullptr;
}

}  // namespace

Object* new_object(Kind kind) {
  if (open_objects.size() >= kHandleLimit) {
    set_last_error(EMFILE);
    return nullptr;
  }
  Object& object = objects.emplace_back();
  object.kind = kind;
  object.open = true;
  object.signalled = false;
  object.file = -1;
  object.open_error = 0;
  object.position = 0;
  open_objects.push_back(&object);
  return &object;
}

bool is_open(Handle handle, Kind kind) {
  return handle != nullptr && handle->open && handle->kind == kind;
}

bool injected_failure(Operation operation) {
  std::uint32_t error = 0;
  if (!support::call_fails(faults[static_cast<int>(operation)], &error)) {
    return false;
  }
  set_last_error(error);
  return true;
}

void set_last_error(std::uint32_t code) { last_error = code; }

void reset() {
  std::lock_guard<std::mutex> hold(state_mutex);
  while (!open_objects.empty()) close_record(open_objects.back());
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

int open_handles() {
  std::lock_guard<std::mutex> hold(state_mutex);
  return static_cast<int>(open_objects.size());
}

int open_files() {
  std::lock_guard<std::mutex> hold(state_mutex);
  int open = 0;
  for (const Object* object : open_objects) {
    open += object->kind == Kind::kFile ? 1 : 0;
  }
  return open;
}

}  // namespace fake

namespace platform {

using fake::Kind;
using fake::Operation;

std::uint32_t GetLastError() { return fake::last_error; }

Handle CreateEventA() {
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  if (fake::injected_failure(Operation::kCreateEvent)) return nullptr;
  return fake::new_object(Kind::kEvent);
}

int SetEvent(Handle event) {
  {
    std::lock_guard<std::mutex> hold(fake::state_mutex);
    if (!fake::is_open(event, Kind::kEvent)) {
      fake::set_last_error(EBADF);
      return 0;
    }
  }
  fake::raise_signal(event);
  return 1;
}

Handle CreateThread(int (*entry)(int), int argument) {
  Object* thread = nullptr;
  {
    std::lock_guard<std::mutex> hold(fake::state_mutex);
    if (fake::injected_failure(Operation::kCreateThread)) return nullptr;
    thread = fake::new_object(Kind::kThread);
    if (thread == nullptr) return nullptr;
  }
  // Detached: the handle, not a join, tells when the thread has ended, and
  // the record outlives any close of it.
  std::thread([thread, entry, argument] {
    entry(argument);
    fake::raise_signal(thread);
  }).detach();
  return thread;
}

std::uint32_t WaitForSingleObject(Handle handle, std::uint32_t milliseconds) {
  Object* const object = fake::waitable(handle);
  if (object == nullptr) return WAIT_FAILED;
  std::unique_lock<std::mutex> hold(object->mutex);
  const auto signalled = [object] { return object->signalled; };
  if (milliseconds == INFINITE) {
    object->changed.wait(hold, signalled);
    return WAIT_OBJECT_0;
  }
  return object->changed.wait_for(
             hold, std::chrono::milliseconds(milliseconds), signalled)
             ? WAIT_OBJECT_0
             : WAIT_TIMEOUT;
}

int CloseHandle(Handle handle) {
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  const bool failing = fake::injected_failure(Operation::kCloseHandle);
  if (handle == nullptr || !handle->open) {
    if (!failing) fake::set_last_error(EBADF);
    return 0;
  }
  fake::close_record(handle);
  return failing ? 0 : 1;
}

}  // namespace platform
