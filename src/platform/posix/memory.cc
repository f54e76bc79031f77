#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "hooks.h"
#include "system_calls.h"

namespace platform {
namespace {

// A 1 MiB uncached transfer from ordinary 4 KiB pages is 256 memory
// segments, more than many disks take in one request, so the block layer
// splits it. A transparent huge page makes the same transfer one segment.
constexpr std::size_t kHugePageSize = 2u << 20;
constexpr std::size_t kPageSize = 4096;

// In 64 bits: a 32-bit size_t would wrap for sizes near 4 GiB.
std::uint64_t round_up(std::uint64_t value, std::uint64_t unit) {
  return (value + unit - 1) / unit * unit;
}

}  // namespace

void* GlobalAlloc(std::uint32_t size) {
  if (size < kHugePageSize) {
    const auto pages =
        static_cast<std::size_t>(round_up(size == 0 ? 1 : size, kPageSize));
    void* small = system_calls.mmap(nullptr, pages, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (small != MAP_FAILED) return small;
    set_last_error(static_cast<std::uint32_t>(errno));
    return nullptr;
  }

  // Reserve one huge page more than needed, then trim both ends so that the
  // block starts on a huge-page boundary. On a 32-bit target that
  // reservation can be more than the address space holds.
  const std::uint64_t whole = round_up(size, kHugePageSize);
  if (whole + kHugePageSize > SIZE_MAX) {
    set_last_error(ENOMEM);
    return nullptr;
  }
  const auto length = static_cast<std::size_t>(whole);
  void* reserved = system_calls.mmap(
      nullptr, length + kHugePageSize, PROT_READ | PROT_WRITE,
      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) {
    set_last_error(static_cast<std::uint32_t>(errno));
    return nullptr;
  }
  auto* const start = static_cast<char*>(reserved);
  const auto misalignment =
      reinterpret_cast<std::uintptr_t>(start) % kHugePageSize;
  const std::size_t head = misalignment == 0 ? 0 : kHugePageSize - misalignment;
  char* const block = start + head;
  if (head > 0) system_calls.munmap(start, head);
  // Never empty: head < 2 MiB.
  system_calls.munmap(block + length, kHugePageSize - head);

  // Must precede the first touch. Where huge pages are off, this fails and
  // the block simply stays on ordinary pages.
  system_calls.madvise(block, length, MADV_HUGEPAGE);
  return block;
}

}  // namespace platform
