#include "object.h"

#include "lock.h"

namespace platform {
namespace {

// A run needs 13 handles (5 events, 4 threads, 4 files); the rest is room.
constexpr int kObjectCapacity = 64;

Lock table_lock;
Object objects[kObjectCapacity];

// With table_lock held. Returns the system's handle to close once the last
// hold is gone, otherwise nullptr.
HANDLE drop_hold(Object* object) {
  object->references -= 1;
  if (object->references > 0) return nullptr;
  object->kind = ObjectKind::kFree;
  return object->native;
}

bool is_open(Handle handle) {
  return handle != nullptr && handle->open &&
         handle->kind != ObjectKind::kFree;
}

}  // namespace

Object* object_new(ObjectKind kind) {
  lock_take(&table_lock);
  Object* found = nullptr;
  for (Object& object : objects) {
    if (object.kind != ObjectKind::kFree) continue;
    object = Object{};
    object.kind = kind;
    object.open = true;
    object.references = 1;
    found = &object;
    break;
  }
  lock_give(&table_lock);
  if (found == nullptr) ::SetLastError(ERROR_TOO_MANY_OPEN_FILES);
  return found;
}

void object_attach(Object* object, HANDLE native) {
  // Under the lock: a thread's own release may read it at any time.
  lock_take(&table_lock);
  object->native = native;
  lock_give(&table_lock);
}

bool object_hold(Handle handle) {
  lock_take(&table_lock);
  const bool waitable =
      is_open(handle) && (handle->kind == ObjectKind::kEvent ||
                          handle->kind == ObjectKind::kThread);
  if (waitable) handle->references += 1;
  lock_give(&table_lock);
  if (!waitable) ::SetLastError(ERROR_INVALID_HANDLE);
  return waitable;
}

void object_release(Object* object) {
  lock_take(&table_lock);
  const HANDLE native = drop_hold(object);
  lock_give(&table_lock);
  if (native != nullptr) {
    const DWORD kept = ::GetLastError();
    ::CloseHandle(native);
    ::SetLastError(kept);
  }
}

Object* usable_file(Handle handle) {
  if (handle == nullptr || handle->kind != ObjectKind::kFile) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (handle->native == nullptr) {
    ::SetLastError(handle->open_error);
    return nullptr;
  }
  return handle;
}

int CloseHandle(Handle handle) {
  lock_take(&table_lock);
  const bool was_open = is_open(handle);
  HANDLE native = nullptr;
  if (was_open) {
    handle->open = false;
    native = drop_hold(handle);
  }
  lock_give(&table_lock);
  if (!was_open) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // A file is deleted here, at the last close of its handle.
  if (native != nullptr && !::CloseHandle(native)) return 0;
  return 1;
}

}  // namespace platform
