// The POSIX platform's side of the contracts: how a creation is refused
// (through its table of system calls), its error texts (the C library's
// and its own) and where it puts large blocks. Its codes are errno_codes.cc.
#include <cerrno>

#include "contract/differences.h"
#include "platform/platform.h"
#include "support/system_call_faults.h"

namespace contract {

const std::uint32_t kLargeBlockAlignment = 2u << 20;

// The nameless file's open is the first and, for these causes, the only
// one CreateFileA makes.
void refuse_next_create(std::uint32_t error) {
  support::fail_call(&platform::SystemCalls::open, 1, error);
}

void forget_refusals() { support::restore_calls(); }

std::vector<MessageRow> messages() {
  std::vector<MessageRow> rows = errno_messages();
  // The last code Linux has, and a gap in its list.
  rows.push_back({"LastCode", EHWPOISON, "Memory page has hardware error\n"});
  rows.push_back({"GapInTheList", 41u, nullptr});
  rows.push_back({"BelowOwnCodes", 0x1FFFFFFFu, nullptr});
  rows.push_back({"PastTheList", 4095u, nullptr});
  return rows;
}

}  // namespace contract
