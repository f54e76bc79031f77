// The fake's memory: blocks of the heap, aligned as platform.h promises,
// which reset() frees.
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "fake/state.h"

namespace fake {
namespace {

// The alignment platform.h promises: what unbuffered transfers need, and
// huge pages for blocks of their size.
constexpr std::size_t kPageSize = 4096;
constexpr std::size_t kHugePageSize = 2u << 20;

struct Block {
  void* start;
  std::size_t alignment;
};

// Every block GlobalAlloc gave, so that reset() can free them. Never
// destroyed, so that the blocks of the last run stay reachable, as the
// program's own do, until the process has ended.
std::vector<Block>& blocks = *new std::vector<Block>;

}  // namespace

void forget_memory() {
  for (const Block& block : blocks) {
    ::operator delete(block.start, std::align_val_t(block.alignment));
  }
  blocks.clear();
}

}  // namespace fake

namespace platform {

void* GlobalAlloc(std::uint32_t size) {
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  if (fake::injected_failure(fake::Operation::kGlobalAlloc)) return nullptr;
  const std::size_t alignment =
      size >= fake::kHugePageSize ? fake::kHugePageSize : fake::kPageSize;
  const std::size_t length = size == 0 ? 1 : size;
  void* block = ::operator new(length, std::align_val_t(alignment),
                               std::nothrow);
  if (block == nullptr) {
    set_last_error(ENOMEM);
    return nullptr;
  }
  std::memset(block, 0, length);
  fake::blocks.push_back({block, alignment});
  return block;
}

}  // namespace platform
