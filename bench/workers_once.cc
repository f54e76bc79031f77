// The child side of benchmark 2: the program's four workers, run once with
// a precise clock around the preparation and around the timed phase, or
// released only to close their files when just the preparation is wanted.

#include <cstdio>
#include <string>
#include <thread>

#include "benches.h"
#include "platform/platform.h"
#include "block_sort.h"
#include "disk_test.h"
#include "run_controller.h"

namespace {

void note_end(int worker, double* ended) {
  platform::WaitForSingleObject(worker_slots[worker].thread, platform::INFINITE);
  *ended = now_seconds();
}

}  // namespace

int run_workers_once(const Volume& volume, bool prepare_only) {
  const Counters before_prepare = read_counters(volume);
  const double start = now_seconds();
  start_workers();
  for (const WorkerSlot& slot : worker_slots) {
    if (!wait_until_ready(slot)) {
      std::fprintf(stderr, "bench: a worker could not prepare\n");
      return 1;
    }
  }
  const double prepared = now_seconds();
  const long prepare_user = user_ticks();
  const Counters before_sort = read_counters(volume);
  if (prepare_only) {
    start_signal.cancelled = true;
    platform::SetEvent(start_signal.event);
    for (const WorkerSlot& slot : worker_slots) {
      platform::WaitForSingleObject(slot.thread, platform::INFINITE);
    }
    print_preparation(prepared - start, prepare_user,
                      busiest_mib_between(before_prepare, before_sort));
    return 0;
  }
  // One waiter per worker, so that each worker's own end is seen at once.
  double worker_end[kWorkerCount] = {};
  std::thread waiters[kWorkerCount];
  for (int i = 0; i < kWorkerCount; ++i) {
    waiters[i] = std::thread(note_end, i, &worker_end[i]);
  }

  const std::uint32_t first_tick = platform::GetTickCount();
  const double released = now_seconds();
  platform::SetEvent(start_signal.event);
  for (const WorkerSlot& slot : worker_slots) {
    platform::WaitForSingleObject(slot.thread, platform::INFINITE);
  }
  const double ended = now_seconds();
  for (auto& waiter : waiters) waiter.join();
  const std::uint32_t second_tick = platform::GetTickCount();
  const Counters after_sort = read_counters(volume);

  print_report(first_tick, second_tick);
  platform::LARGE_INTEGER frequency{};
  platform::QueryPerformanceFrequency(&frequency);
  std::int64_t transfers = 0;
  double busy = 0.0;  // each worker's own timed phase, summed
  std::string coverage;  // each worker's timed transfers / its own span
  for (int i = 0; i < kWorkerCount; ++i) {
    const WorkerSlot& slot = worker_slots[i];
    transfers += slot.reads + slot.writes;
    busy += worker_end[i] - released;
    const double timed =
        (slot.read_ticks + slot.write_ticks) / tick_value(frequency);
    coverage += " " + std::to_string(timed / (worker_end[i] - released));
    if (slot.failures != 0) return 1;
  }
  platform::console_print(
      "bench: prepare %.6f timed %.6f prepare_requests %.0f "
      "prepare_transfers %d timed_requests %.0f timed_transfers %lld "
      "busy %.6f prepare_user_ticks %ld timed_user_ticks %ld "
      "timed_device_mib %.0f prepare_device_mib %.0f coverage%s\n",
      prepared - start, ended - released,
      own_requests_between(volume, before_prepare, before_sort),
      kWorkerCount * kBlockCount,
      own_requests_between(volume, before_sort, after_sort),
      static_cast<long long>(transfers), busy, prepare_user,
      user_ticks() - prepare_user, busiest_mib_between(before_sort, after_sort),
      busiest_mib_between(before_prepare, before_sort), coverage.c_str());
  return platform::console_flush() ? 0 : 1;
}
