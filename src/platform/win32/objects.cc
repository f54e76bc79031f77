// The Win32 platform's hooks (hooks.h): the object table's lock and codes,
// and the last error, the system's own; and the system's handles given
// back with the last hold.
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

}  // namespace platform
