// The child side of benchmark 2: the program's own run of its four workers
// (run_phases, as the program runs it after its header), watched between its
// phases with a precise clock around the preparation and around the timed
// phase, or ended after the preparation when just that is wanted.

#include <cstdio>
#include <string>
#include <thread>

#include "benches.h"
#include "platform/platform.h"
#include "block_sort.h"
#include "disk_test.h"
#include "run_controller.h"

namespace {

// What the watch notes of one run.
struct Watched {
  const Volume* volume;
  bool prepare_only;
  double start;
  double prepared;
  double released;
  double ended;
  long prepare_user;
  Counters before_prepare;
  Counters before_sort;
  // One waiter per worker, so that each worker's own end is seen at once.
  double worker_end[kWorkerCount];
  std::thread waiters[kWorkerCount];
};
Watched watched;

void note_end(int worker, double* ended) {
  platform::WaitForSingleObject(worker_slots[worker].thread, platform::INFINITE);
  *ended = now_seconds();
}

bool on_prepared() {
  watched.prepared = now_seconds();
  watched.prepare_user = user_ticks();
  watched.before_sort = read_counters(*watched.volume);
  if (watched.prepare_only) {
    print_preparation(
        watched.prepared - watched.start, watched.prepare_user,
        busiest_mib_between(watched.before_prepare, watched.before_sort));
    return false;
  }
  for (int i = 0; i < kWorkerCount; ++i) {
    watched.waiters[i] = std::thread(note_end, i, &watched.worker_end[i]);
  }
  watched.released = now_seconds();
  return true;
}

// Before the run closes the threads' handles, which the waiters wait on.
void on_ended() {
  watched.ended = now_seconds();
  for (auto& waiter : watched.waiters) waiter.join();
}

void print_figures() {
  const Volume& volume = *watched.volume;
  const Counters after_sort = read_counters(volume);
  platform::LARGE_INTEGER frequency{};
  platform::QueryPerformanceFrequency(&frequency);
  std::int64_t transfers = 0;
  double busy = 0.0;  // each worker's own timed phase, summed
  std::string coverage;  // each worker's timed transfers / its own span
  for (int i = 0; i < kWorkerCount; ++i) {
    const WorkerSlot& slot = worker_slots[i];
    const double span = watched.worker_end[i] - watched.released;
    transfers += slot.reads + slot.writes;
    busy += span;
    const double timed =
        (slot.read_ticks + slot.write_ticks) / tick_value(frequency);
    coverage += " " + std::to_string(timed / span);
  }
  platform::console_print(
      "bench: prepare %.6f timed %.6f prepare_requests %.0f "
      "prepare_transfers %d timed_requests %.0f timed_transfers %lld "
      "busy %.6f prepare_user_ticks %ld timed_user_ticks %ld "
      "timed_device_mib %.0f prepare_device_mib %.0f coverage%s\n",
      watched.prepared - watched.start, watched.ended - watched.released,
      own_requests_between(volume, watched.before_prepare,
                           watched.before_sort),
      kWorkerCount * kBlockCount,
      own_requests_between(volume, watched.before_sort, after_sort),
      static_cast<long long>(transfers), busy, watched.prepare_user,
      user_ticks() - watched.prepare_user,
      busiest_mib_between(watched.before_sort, after_sort),
      busiest_mib_between(watched.before_prepare, watched.before_sort),
      coverage.c_str());
}

}  // namespace

int run_workers_once(const Volume& volume, bool prepare_only) {
  watched.volume = &volume;
  watched.prepare_only = prepare_only;
  watched.before_prepare = read_counters(volume);
  watched.start = now_seconds();
  const RunWatch watch{on_prepared, on_ended};
  const int status = run_phases(&watch);
  // A run with a failed transfer, or one that could not prepare, has said
  // so in its own lines.
  if (status == 0 && !prepare_only) print_figures();
  return platform::console_flush() ? status : 1;
}
