// The fake's GUIDs: distinct bits for every one the process makes, in the
// shared version-4 layout (shared/guid.h), whose text is the shared one.
#include <atomic>
#include <cstdint>

#include "fake/state.h"
#include "guid.h"

namespace fake {
namespace {

std::atomic<std::uint64_t> guids_made{0};

// One step of the splitmix64 sequence.
std::uint64_t mixed(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15u;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
  return value ^ (value >> 31);
}

}  // namespace
}  // namespace fake

namespace platform {

int CoCreateGuid(GUID* guid) {
  if (fake::injected_failure(fake::Operation::kCoCreateGuid)) return -1;
  const std::uint64_t number = fake::guids_made.fetch_add(1);
  unsigned char bytes[kGuidBytes];
  for (std::size_t i = 0; i < kGuidBytes; ++i) {
    const std::uint64_t half = fake::mixed(2 * number + i / 8);
    bytes[i] = static_cast<unsigned char>(half >> (8 * (i % 8)));
  }
  *guid = guid_from_random_bytes(bytes);
  return 0;
}

}  // namespace platform
