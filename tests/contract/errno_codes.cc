// The codes of the platforms whose last errors are errno values: the POSIX
// one and the fake.
#include <cerrno>

#include "contract/differences.h"

namespace contract {

const std::uint32_t kBadHandle = EBADF;
const std::uint32_t kNegativePosition = EINVAL;
const std::uint32_t kNoHandleLeft = EMFILE;

std::vector<Refusal> refusals() {
  return {{"ReadOnly", EROFS, "Read-only file system\n"},
          {"NoPermission", EACCES, "Permission denied\n"},
          {"NoSpace", ENOSPC, "No space left on device\n"}};
}

}  // namespace contract
