#include <cstdint>

#include "platform/platform.h"
#include "block_sort.h"
#include "disk_test.h"
#include "run_controller.h"

void print_report(std::uint32_t first_tick, std::uint32_t second_tick) {
  platform::LARGE_INTEGER counts_per_second{};
  platform::QueryPerformanceFrequency(&counts_per_second);
  const double frequency = tick_value(counts_per_second);
  // One block from each worker, in MiB: 4.0 for four workers of 1 MiB.
  const double streams_mebibytes = kWorkerCount * (kBlockSize / 1048576.0);

  // 32-bit sums that wrap rather than overflow.
  std::uint32_t reads = 0;
  std::uint32_t writes = 0;
  double read_ticks = 0.0;
  double write_ticks = 0.0;
  for (const WorkerSlot& slot : worker_slots) {
    reads += static_cast<std::uint32_t>(slot.reads);
    writes += static_cast<std::uint32_t>(slot.writes);
    read_ticks += slot.read_ticks;
    write_ticks += slot.write_ticks;
  }
  const double read_seconds = read_ticks / frequency;
  const double write_seconds = write_ticks / frequency;
  const std::uint32_t test_seconds = (second_tick - first_tick) / 1000u;
  // count / summed time is one block over the mean duration of one
  // transfer; in MiB and times the worker count, the rate all the streams
  // would reach doing nothing but that kind of transfer, not what the device
  // delivered.
  const double read_speed =
      (static_cast<double>(reads) * streams_mebibytes) / read_seconds;
  const double write_speed =
      (static_cast<double>(writes) * streams_mebibytes) / write_seconds;

  platform::console_print("Test time:       %i seconds\n",
                          static_cast<int>(test_seconds));
  platform::console_print("Blocks read:     %8i, total read time:  %.3f seconds\n",
                          static_cast<int>(reads), read_seconds);
  platform::console_print("Blocks written:  %8i, total write time: %.3f seconds\n",
                          static_cast<int>(writes), write_seconds);
  platform::console_print("Av. read speed:  %.3f MB/sec\n", read_speed);
  platform::console_print("Av. write speed: %.3f MB/sec\n", write_speed);
}
