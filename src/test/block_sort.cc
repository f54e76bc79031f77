#include "block_sort.h"

#include "platform/platform.h"
#include "disk_test.h"
#include "error_text.h"

namespace {

// Both failure paths of a transfer: the line, and the tally that makes a
// run with lost transfers end in failure. Never on the timed success path.
int transfer_failed(const char* format, int worker) {
  platform::console_print(format, system_error_text().text);
  worker_slots[worker].failures += 1;
  return 0;
}

bool seek_block(platform::Handle file, int index) {
  return platform::SetFilePointer(file, index * kBlockSize) !=
         platform::INVALID_SET_FILE_POINTER;
}

}  // namespace

double tick_value(const platform::LARGE_INTEGER& value) {
  return static_cast<double>(value.LowPart) +
         static_cast<double>(value.HighPart) * 4294967296.0;
}

double counter_now() {
  platform::LARGE_INTEGER count{};
  platform::QueryPerformanceCounter(&count);
  return tick_value(count);
}

std::int32_t block_key(const unsigned char* block) {
  const std::uint32_t bits = static_cast<std::uint32_t>(block[0]) |
                             static_cast<std::uint32_t>(block[1]) << 8 |
                             static_cast<std::uint32_t>(block[2]) << 16 |
                             static_cast<std::uint32_t>(block[3]) << 24;
  return static_cast<std::int32_t>(bits);
}

int read_block(platform::Handle file, int index, unsigned char* buffer,
               int worker) {
  const double start = counter_now();
  if (!seek_block(file, index)) {
    return transfer_failed("SetFilePointer failed: %s\n", worker);
  }
  if (!platform::ReadFile(file, buffer, kBlockSize)) {
    return transfer_failed("ReadFile failed: %s\n", worker);
  }
  WorkerSlot& slot = worker_slots[worker];
  slot.reads += 1;
  slot.read_ticks += counter_now() - start;
  return 1;
}

int write_block(platform::Handle file, int index, const unsigned char* buffer,
                int worker) {
  const double start = counter_now();
  if (!seek_block(file, index)) {
    return transfer_failed("SetFilePointer failed: %s\n", worker);
  }
  if (!platform::WriteFile(file, buffer, kBlockSize)) {
    return transfer_failed("WriteFile failed: %s\n", worker);
  }
  WorkerSlot& slot = worker_slots[worker];
  slot.writes += 1;
  slot.write_ticks += counter_now() - start;
  return 1;
}

int swap_blocks(platform::Handle file, int x, int y, unsigned char* a,
                unsigned char* b, int worker) {
  read_block(file, x, a, worker);
  read_block(file, y, b, worker);
  write_block(file, x, b, worker);
  write_block(file, y, a, worker);
  return 1;
}

int sort_blocks(platform::Handle file, int lo, int hi, unsigned char* a,
                unsigned char* b, int worker) {
  if (lo >= hi) return 1;
  swap_blocks(file, lo, (lo + hi) / 2, a, b, worker);
  read_block(file, lo, a, worker);
  const std::int32_t pivot = block_key(a);
  int last = lo;
  for (int i = lo + 1; i <= hi; ++i) {
    read_block(file, i, a, worker);
    if (block_key(a) < pivot) {
      last += 1;
      swap_blocks(file, last, i, a, b, worker);
    }
  }
  swap_blocks(file, lo, last, a, b, worker);
  sort_blocks(file, lo, last - 1, a, b, worker);
  sort_blocks(file, last + 1, hi, a, b, worker);
  return 1;
}
