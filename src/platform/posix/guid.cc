#include <cerrno>

#include "guid.h"
#include "hooks.h"
#include "system_calls.h"

namespace platform {
namespace {

// From the kernel's generator. False, with errno set, where it is refused
// or gives nothing (EIO): a call that returns no bytes would return none
// the next time either.
bool bits_from_getrandom(unsigned char* bits) {
  std::size_t filled = 0;
  while (filled < kGuidBytes) {
    const ssize_t got = sys_getrandom(bits + filled, kGuidBytes - filled, 0);
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

// The same generator through its device, for where getrandom is refused:
// an old kernel, or a seccomp profile that blocks the call.
bool bits_from_urandom(unsigned char* bits) {
  const int fd = sys_open("/dev/urandom", O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  std::size_t filled = 0;
  while (filled < kGuidBytes) {
    const ssize_t got = sys_read(fd, bits + filled, kGuidBytes - filled);
    if (got <= 0) {
      const int error = got < 0 ? errno : EIO;
      system_calls.close(fd);
      errno = error;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  system_calls.close(fd);
  return true;
}

}  // namespace

int CoCreateGuid(GUID* guid) {
  unsigned char bits[kGuidBytes];
  if (!bits_from_getrandom(bits)) {
    // The first source's reason is the telling one if neither serves.
    const int cause = errno;
    if (!bits_from_urandom(bits)) {
      set_last_error(static_cast<std::uint32_t>(cause));
      return -1;
    }
  }
  *guid = guid_from_random_bytes(bits);
  return 0;
}

}  // namespace platform
