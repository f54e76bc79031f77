// Internal to the Win32 platform: a lock for the platform's own tables,
// usable from its first use, without a start-up call. Windows XP has no
// statically initialised lock (SRW locks came with Vista), so the first
// taker sets up a critical section and everyone else waits for that.
#ifndef QUILLAVERDIN_PLATFORM_WIN32_LOCK_H
#define QUILLAVERDIN_PLATFORM_WIN32_LOCK_H

#include "windows_api.h"

namespace platform {

// Zero-initialised (a static one needs no initialiser), never destroyed.
struct Lock {
  volatile LONG state;  // kUnset, kSettingUp or kReady (lock.cc)
  CRITICAL_SECTION section;
};

void lock_take(Lock* lock);
void lock_give(Lock* lock);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_WIN32_LOCK_H
