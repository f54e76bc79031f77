/*
 * Defines the state that controller and workers share, slots indexed by worker number.
 */
#include "disk_test.h"

WorkerSlot worker_slots[kWorkerCount];
StartSignal start_signal;
