#include "contract/refusal.h"

#include "support/failing_calls.h"

namespace contract {

// The nameless file's open is the first and, for these causes, the only
// one CreateFileA makes.
void refuse_next_create(std::uint32_t error) {
  support::fail_call(support::Call::kOpen, 1, static_cast<int>(error), false);
}

void forget_refusals() { support::restore_calls(); }

}  // namespace contract
