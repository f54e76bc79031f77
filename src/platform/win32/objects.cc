// The Win32 platform's part of the handle table: its lock, its codes, and
// the system's handles given back with the last hold.
#include "objects.h"
#include "system_calls.h"

#include "lock.h"

namespace platform {
namespace {

Lock table_lock;

// Gives the system's handle back, keeping the last error.
void give_back(SystemHandle system) {
  if (system == kNoSystemHandle) return;
  const DWORD kept = ::GetLastError();
  system_calls.CloseHandle(native_handle(system));
  ::SetLastError(kept);
}

}  // namespace

const std::uint32_t kErrorTooManyObjects = ERROR_TOO_MANY_OPEN_FILES;
const std::uint32_t kErrorNotAHandle = ERROR_INVALID_HANDLE;

void lock_objects() { lock_take(&table_lock); }
void unlock_objects() { lock_give(&table_lock); }

void set_last_error(std::uint32_t code) { ::SetLastError(code); }

std::uint32_t GetLastError() { return ::GetLastError(); }

void release(Object* object) { give_back(object_release(object)); }

int CloseHandle(Handle handle) {
  SystemHandle system = kNoSystemHandle;
  if (!object_close(handle, &system)) return 0;
  // A file is deleted here, at the last close of its handle.
  if (system != kNoSystemHandle &&
      !system_calls.CloseHandle(native_handle(system))) {
    return 0;
  }
  return 1;
}

}  // namespace platform
