// The disk test's run constants and the records its threads share.
//
// Sharing rules: the controller writes a slot's ready signal before its
// worker starts and its thread handle right after creating it; from the
// start signal on, only that worker writes the slot's counters, and the
// controller reads them only once the worker's thread has ended.
#ifndef QUILLAVERDIN_TEST_DISK_TEST_H
#define QUILLAVERDIN_TEST_DISK_TEST_H

#include <cstdint>

#include "platform/platform.h"
#include "run_size.h"

// Per worker: the pool of random bytes the fill cuts its blocks from (later
// work buffers A and B), then the fill buffer.
const std::uint32_t kPoolSize = 2u * kBlockSize;
const std::uint32_t kWorkerBufferSize = kPoolSize + kBlockSize;

struct WorkerSlot {
  platform::Handle thread;
  platform::Handle ready;   // manual-reset event raised once the file is built
  std::int32_t reads;       // timed block reads that succeeded
  std::int32_t writes;      // timed block writes that succeeded
  double read_ticks;        // their summed durations, in counter ticks
  double write_ticks;
  std::int32_t failures;    // timed transfers that failed
};

extern WorkerSlot worker_slots[kWorkerCount];

// Raised once by the controller to release every ready worker. When
// cancelled is set before the event is raised, the workers skip the sort.
struct StartSignal {
  platform::Handle event;
  bool cancelled;
};

extern StartSignal start_signal;

#endif  // QUILLAVERDIN_TEST_DISK_TEST_H
