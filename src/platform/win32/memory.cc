#include "windows_api.h"

#include <cstdint>

namespace platform {
namespace {

// Unbuffered transfers need buffers on sector boundaries, and sectors of
// 4096 bytes are common; GlobalAlloc promises only 8 (Wine gave an address
// 32 bytes past a page boundary). Blocks of 2 MiB or more start on a 2 MiB
// boundary, as the platform header promises everywhere.
constexpr std::uintptr_t kPageSize = 4096;
constexpr std::uintptr_t kLargeBlock = 2u << 20;

}  // namespace

void* GlobalAlloc(std::uint32_t size) {
  const std::uintptr_t alignment = size < kLargeBlock ? kPageSize : kLargeBlock;
  // The aligned block lies inside a larger one that is never freed.
  const std::uint64_t needed = std::uint64_t{size} + alignment - 1;
  if (needed > SIZE_MAX) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* whole = ::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT,
                              static_cast<SIZE_T>(needed));
  if (whole == nullptr) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(whole);
  const std::uintptr_t skip = (alignment - start % alignment) % alignment;
  return static_cast<char*>(whole) + skip;
}

}  // namespace platform
