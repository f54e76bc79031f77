/*
 * Hands out entries of a fixed table as handles and counts who holds each one. object_new starts
 * the count at one for the open handle, object_hold adds to it, and object_release and
 * object_close both lower it through release_held. One mutex covers these changes, while the last
 * error is kept per thread and needs no lock.
 */
#include "object.h"

#include <cerrno>

namespace platform {
namespace {

// A run needs 13 objects (5 events, 4 threads, 4 files); the rest is room.
constexpr int kObjectCapacity = 64;

std::mutex table_mutex;
// Never destroyed: a thread may still be waiting on an object while the
// process exits, and a destroyed condition variable must have no waiter.
Object* const objects = new Object[kObjectCapacity];
thread_local std::uint32_t last_error = 0;

// With table_mutex held.
void release_held(Object* object) {
  // With a second hold outstanding, closing the handle takes references from 2 to 1 and the entry
  // stays; the later release takes it to 0 and object_new may reuse it.
  object->references -= 1;
  if (object->references == 0) object->kind = ObjectKind::kFree;
}

}  // namespace

Object* object_new(ObjectKind kind) {
  std::lock_guard<std::mutex> hold(table_mutex);
  for (int i = 0; i < kObjectCapacity; ++i) {
    Object& object = objects[i];
    if (object.kind != ObjectKind::kFree) continue;
    // Freeing changes only the kind, so the previous object's values must be cleared here; the
    // mutex and condition variable carry over between uses.
    object.kind = kind;
    object.open = true;
    object.references = 1;
    object.signalled = false;
    object.entry = nullptr;
    object.argument = 0;
    object.fd = -1;
    object.open_error = 0;
    object.position = 0;
    return &object;
  }
  set_last_error(EMFILE);
  return nullptr;
}

bool object_hold(Handle handle) {
  std::lock_guard<std::mutex> hold(table_mutex);
  // A closed handle keeps its kind while another hold remains, so open must be tested too.
  if (handle == nullptr || !handle->open ||
      (handle->kind != ObjectKind::kEvent &&
       handle->kind != ObjectKind::kThread)) {
    set_last_error(EBADF);
    return false;
  }
  handle->references += 1;
  return true;
}

void object_release(Object* object) {
  std::lock_guard<std::mutex> hold(table_mutex);
  release_held(object);
}

int object_close(Handle handle, int* descriptor) {
  std::lock_guard<std::mutex> hold(table_mutex);
  *descriptor = -1;
  if (handle == nullptr || !handle->open ||
      handle->kind == ObjectKind::kFree) {
    set_last_error(EBADF);
    return 0;
  }
  if (handle->kind == ObjectKind::kFile) *descriptor = handle->fd;
  // Cleared even if other holds remain, so that a second close gets EBADF instead of taking away
  // someone else's hold.
  handle->open = false;
  release_held(handle);
  return 1;
}

void set_last_error(std::uint32_t code) { last_error = code; }

std::uint32_t GetLastError() { return last_error; }

bool file_usable(Handle file) {
  if (file == nullptr || file->kind != ObjectKind::kFile) {
    set_last_error(EBADF);
    return false;
  }
  if (file->fd < 0) {
    set_last_error(file->open_error);
    return false;
  }
  return true;
}

std::uint32_t set_file_position(Handle file, std::int32_t distance) {
  if (!file_usable(file)) return INVALID_SET_FILE_POINTER;
  if (distance < 0) {
    set_last_error(EINVAL);
    return INVALID_SET_FILE_POINTER;
  }
  // Replaces the old position without a system call. The distance is 0 to 2147483647 here, so
  // neither cast changes it; a refused one leaves the position as it was.
  file->position = static_cast<std::uint64_t>(distance);
  return static_cast<std::uint32_t>(distance);
}

}  // namespace platform
