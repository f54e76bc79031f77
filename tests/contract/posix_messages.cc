// The POSIX platform's error texts: the C library's, and its own.
#include <cerrno>

#include "contract/refusal.h"
#include "platform/platform.h"

namespace contract {

const std::uint32_t kLargeBlockAlignment = 2u << 20;

std::vector<MessageRow> messages() {
  return {
      {"InputOutput", EIO, "Input/output error\n"},
      {"NoSpace", ENOSPC, "No space left on device\n"},
      {"ReadOnly", EROFS, "Read-only file system\n"},
      {"NoPermission", EACCES, "Permission denied\n"},
      {"OwnDirectIo", platform::kErrorDirectIoUnsupported,
       "The file system does not support unbuffered (direct) I/O\n"},
      // The last code Linux has, and a gap in its list.
      {"LastCode", EHWPOISON, "Memory page has hardware error\n"},
      {"GapInTheList", 41u, nullptr},
      {"BelowOwnCodes", 0x1FFFFFFFu, nullptr},
      {"Negative", 0x80000005u, nullptr},
      {"PastTheList", 4095u, nullptr},
  };
}

}  // namespace contract
