#include "file_position.h"

#include <cerrno>

#include "object_table.h"

namespace platform {

std::uint32_t set_position(Handle handle, std::int32_t distance) {
  Object* file = usable_file(handle);
  if (file == nullptr) return INVALID_SET_FILE_POINTER;
  if (distance < 0) {
    set_last_error(EINVAL);
    return INVALID_SET_FILE_POINTER;
  }
  file->position = static_cast<std::uint64_t>(distance);
  return static_cast<std::uint32_t>(distance);
}

}  // namespace platform
