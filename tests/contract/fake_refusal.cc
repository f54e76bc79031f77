/*
 * Makes the fake's next file creation fail; resetting the fake undoes that.
 */
#include "contract/refusal.h"

#include "fake/fake_platform.h"

namespace contract {

void refuse_next_create(std::uint32_t error) {
  fake::fail(fake::Operation::kCreateFile, 1, error, false);
}

void forget_refusals() { fake::reset(); }

}  // namespace contract
