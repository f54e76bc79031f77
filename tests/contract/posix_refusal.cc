#include "contract/refusal.h"

#include "support/system_call_faults.h"

namespace contract {

// The nameless file's open is the first and, for these causes, the only
// one CreateFileA makes.
void refuse_next_create(std::uint32_t error) {
  support::fail_call(&platform::SystemCalls::open, 1, error);
}

void forget_refusals() { support::restore_calls(); }

}  // namespace contract
