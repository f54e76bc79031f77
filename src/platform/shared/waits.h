// Internal to the POSIX platform and the in-memory fake: events and the
// ends of threads as a flag per table entry, set once and waited on over
// the C++ library's mutex and condition variable. waits.cc is also their
// SetEvent and WaitForSingleObject. (The Win32 platform has the system's
// own events and threads.)
#ifndef QUILLAVERDIN_PLATFORM_SHARED_WAITS_H
#define QUILLAVERDIN_PLATFORM_SHARED_WAITS_H

#include <cstdint>

#include "object_table.h"

namespace platform {

// A new event or thread, not signalled, as object_new makes it.
Object* new_signal_object(ObjectKind kind);
// Signalled for good; every present and later waiter is released.
void raise_signal(const Object* object);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_SHARED_WAITS_H
