// Internal to the POSIX platform and the in-memory fake, which keep a
// file's position in its record (object_table.h) and move it without a
// call into the system.
#ifndef QUILLAVERDIN_PLATFORM_SHARED_FILE_POSITION_H
#define QUILLAVERDIN_PLATFORM_SHARED_FILE_POSITION_H

#include <cstdint>

#include "platform/platform.h"

namespace platform {

// SetFilePointer on the record: the new position, or
// INVALID_SET_FILE_POINTER with the last error set (EINVAL for a negative
// distance; the handle's own reason for one that is no usable file).
std::uint32_t set_position(Handle handle, std::int32_t distance);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_SHARED_FILE_POSITION_H
