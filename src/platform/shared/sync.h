// Internal to the POSIX platform and the in-memory fake: events and the
// ends of threads as a flag per table entry, set once and waited on over
// the C++ library's mutex and condition variable. sync.cc is also their
// SetEvent and WaitForSingleObject; each makes its own events and starts
// its own threads with what is below. (The Win32 platform has the
// system's own events and threads.)
#ifndef QUILLAVERDIN_PLATFORM_SHARED_SYNC_H
#define QUILLAVERDIN_PLATFORM_SHARED_SYNC_H

#include <cstdint>

#include "object_table.h"

namespace platform {

// A new event, not signalled, as object_new makes it.
Object* new_event_object();
// A new thread's record, not signalled, as object_new_thread makes it.
Object* new_thread_object(int (*entry)(int), int argument);
// In the thread a record stands for: runs its entry, then signals its end
// and lets the thread's hold go.
void run_thread(Object* thread);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_SHARED_SYNC_H
