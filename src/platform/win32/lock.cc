#include "lock.h"
#include "system_calls.h"

namespace platform {
namespace {

constexpr LONG kUnset = 0;
constexpr LONG kSettingUp = 1;
constexpr LONG kReady = 2;

// Spinning before a wait: the platform's locks are held for a few
// instructions, except the console's during a write.
constexpr DWORD kSpinCount = 4000;

}  // namespace

void lock_take(Lock* lock) {
  for (;;) {
    const LONG state =
        ::InterlockedCompareExchange(&lock->state, kSettingUp, kUnset);
    if (state == kReady) break;
    if (state == kUnset) {
      // Only XP and Server 2003 can fail here, short of memory; the lock
      // is then tried again, never entered unset.
      const bool ready = system_calls.InitializeCriticalSectionAndSpinCount(
          &lock->section, kSpinCount);
      ::InterlockedExchange(&lock->state, ready ? kReady : kUnset);
      if (ready) break;
    }
    system_calls.Sleep(state == kUnset ? 1 : 0);
  }
  system_calls.EnterCriticalSection(&lock->section);
}

void lock_give(Lock* lock) {
  system_calls.LeaveCriticalSection(&lock->section);
}

}  // namespace platform
