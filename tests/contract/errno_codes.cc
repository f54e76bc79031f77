// The codes of the platforms whose last errors are errno values: the POSIX
// one and the fake.
#include <cerrno>

#include "contract/differences.h"
#include "platform/platform.h"

namespace contract {

const std::uint32_t kBadHandle = EBADF;
const std::uint32_t kNegativePosition = EINVAL;
const std::uint32_t kNoHandleLeft = EMFILE;

// These rows serve twice: as causes for refused creations and, through errno_messages, as texts to
// look up.
std::vector<Refusal> refusals() {
  return {{"ReadOnly", EROFS, "Read-only file system\n"},
          {"NoPermission", EACCES, "Permission denied\n"},
          {"NoSpace", ENOSPC, "No space left on device\n"}};
}

std::vector<MessageRow> errno_messages() {
  std::vector<MessageRow> rows = {{"InputOutput", EIO, "Input/output error\n"}};
  // Taking the refusal rows from refusals() keeps each text in one place, so a row added there is
  // also checked as a message.
  for (const Refusal& refusal : refusals()) {
    rows.push_back({refusal.name, refusal.cause, refusal.text});
  }
  rows.push_back({"OwnDirectIo", platform::kErrorDirectIoUnsupported,
                  "The file system does not support unbuffered (direct) I/O\n"});
  rows.push_back({"OwnShortRead", platform::kErrorShortRead,
                  "The file ended before the whole block was read\n"});
  rows.push_back({"OwnShortWrite", platform::kErrorShortWrite,
                  "The system stored only part of the block\n"});
  // As a signed 32-bit value this is -2147483643, and errno values are positive; nullptr makes the
  // test expect length 0 and an untouched buffer.
  rows.push_back({"Negative", 0x80000005u, nullptr});
  return rows;
}

}  // namespace contract
