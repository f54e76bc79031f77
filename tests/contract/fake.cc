// The in-memory fake's side of the contracts: how a creation is refused
// (through its controls), its error texts (the C library's wording, for
// the codes it knows, and the platform's own) and where it puts large
// blocks. Its codes are errno_codes.cc.
#include <cerrno>

#include "contract/differences.h"
#include "fake/fake_platform.h"

namespace contract {

const std::uint32_t kLargeBlockAlignment = 2u << 20;

void refuse_next_create(std::uint32_t error) {
  fake::fail(fake::Operation::kCreateFile, 1, error, false);
}

void forget_refusals() { fake::reset(); }

std::vector<MessageRow> messages() {
  std::vector<MessageRow> rows = errno_messages();
  // A code the fake has no text for.
  rows.push_back({"Unknown", 41u, nullptr});
  return rows;
}

}  // namespace contract
