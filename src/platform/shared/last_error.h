// Internal to the platforms and the in-memory fake: recording the calling
// thread's last-error code, which GetLastError() reads back. Each platform
// supplies it: a thread-local errno value, or the system's own last error.
#ifndef QUILLAVERDIN_PLATFORM_SHARED_LAST_ERROR_H
#define QUILLAVERDIN_PLATFORM_SHARED_LAST_ERROR_H

#include <cstdint>

namespace platform {

void set_last_error(std::uint32_t code);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_SHARED_LAST_ERROR_H
