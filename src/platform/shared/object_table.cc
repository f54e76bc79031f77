#include "object_table.h"

namespace platform {
namespace {

Object objects[kObjectCapacity];

// With the lock held.
SystemHandle release_held(Object* object) {
  object->references -= 1;
  if (object->references > 0) return kNoSystemHandle;
  object->kind = ObjectKind::kFree;
  return object->system;
}

// With the lock held.
bool is_open(Handle handle) {
  return handle != nullptr && handle->open &&
         handle->kind != ObjectKind::kFree;
}

}  // namespace

Object* object_new(ObjectKind kind) {
  lock_objects();
  Object* found = nullptr;
  for (Object& object : objects) {
    if (object.kind != ObjectKind::kFree) continue;
    object = Object{};
    object.kind = kind;
    object.open = true;
    object.references = 1;
    object.system = kNoSystemHandle;
    found = &object;
    break;
  }
  unlock_objects();
  if (found == nullptr) set_last_error(kErrorTooManyObjects);
  return found;
}

Object* object_new_thread(int (*entry)(int), int argument) {
  Object* thread = object_new(ObjectKind::kThread);
  if (thread == nullptr) return nullptr;
  thread->entry = entry;
  thread->argument = argument;
  object_hold(thread);
  return thread;
}

void object_thread_not_started(Object* thread, std::uint32_t cause) {
  object_release(thread);
  SystemHandle none = kNoSystemHandle;
  object_close(thread, &none);
  set_last_error(cause);
}

void object_attach(Object* object, SystemHandle system) {
  lock_objects();
  object->system = system;
  unlock_objects();
}

Handle object_failed_open(Object* file, std::uint32_t cause) {
  file->open_error = cause;
  set_last_error(cause);
  return file;
}

bool object_hold(Handle handle) {
  lock_objects();
  const bool waitable =
      is_open(handle) && (handle->kind == ObjectKind::kEvent ||
                          handle->kind == ObjectKind::kThread);
  if (waitable) handle->references += 1;
  unlock_objects();
  if (!waitable) set_last_error(kErrorNotAHandle);
  return waitable;
}

SystemHandle object_release(Object* object) {
  lock_objects();
  const SystemHandle system = release_held(object);
  unlock_objects();
  return system;
}

int object_close(Handle handle, SystemHandle* system) {
  lock_objects();
  const bool was_open = is_open(handle);
  *system = kNoSystemHandle;
  if (was_open) {
    handle->open = false;
    *system = release_held(handle);
  }
  unlock_objects();
  if (!was_open) set_last_error(kErrorNotAHandle);
  return was_open ? 1 : 0;
}

Object* usable_file(Handle handle) {
  if (handle == nullptr || handle->kind != ObjectKind::kFile) {
    set_last_error(kErrorNotAHandle);
    return nullptr;
  }
  if (handle->system == kNoSystemHandle) {
    set_last_error(handle->open_error);
    return nullptr;
  }
  return handle;
}

int object_index(const Object* object) {
  return static_cast<int>(object - objects);
}

int open_objects() {
  lock_objects();
  int open = 0;
  for (const Object& object : objects) open += object.open ? 1 : 0;
  unlock_objects();
  return open;
}

int open_files() {
  lock_objects();
  int open = 0;
  for (const Object& object : objects) {
    open += object.open && object.kind == ObjectKind::kFile ? 1 : 0;
  }
  unlock_objects();
  return open;
}

void clear_objects() {
  lock_objects();
  for (Object& object : objects) object = Object{};
  unlock_objects();
}

}  // namespace platform
