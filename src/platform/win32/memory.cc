#include "system_calls.h"

#include <cstdint>

namespace platform {
namespace {

// Unbuffered transfers need buffers on sector boundaries, and sectors of
// 4096 bytes are common; the system's GlobalAlloc promises only 8 bytes,
// so a block starts at the first page boundary of one 4095 bytes longer.
// That is all the alignment Windows has a use for: its huge pages are for
// privileged large-page allocations alone, which an address boundary does
// not bring.
constexpr std::uintptr_t kPageSize = 4096;

}  // namespace

void* GlobalAlloc(std::uint32_t size) {
  // The aligned block lies inside one of 4095 bytes more, never freed.
  const std::uint64_t needed = std::uint64_t{size} + kPageSize - 1;
  if (needed > SIZE_MAX) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* whole = system_calls.GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT,
                                         static_cast<SIZE_T>(needed));
  if (whole == nullptr) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(whole);
  const std::uintptr_t skip = (kPageSize - start % kPageSize) % kPageSize;
  return static_cast<char*>(whole) + skip;
}

}  // namespace platform
