// Internal to support/system_call_faults.cc and the list of the platform's
// entries (posix_system_calls.cc, win32/win32_system_calls.cc): a counting
// stand-in for each entry of the table, made by a template from the
// entry's type, so that no entry is left uncounted for want of one written
// out by hand.
#ifndef QUILLAVERDIN_TESTS_SUPPORT_COUNTED_CALLS_H
#define QUILLAVERDIN_TESTS_SUPPORT_COUNTED_CALLS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "support/call_faults.h"
#include "support/system_call_faults.h"

namespace support {

struct CountedEntry {
  const char* name;
  std::size_t offset;
  CallFault* fault;
  // Puts the stand-in in the table, in front of what the entry holds.
  void (*count)();
  // What the stand-in calls on from now on (a pointer to the entry's type).
  void (*go_on_to)(const void* function);
};

// The platform's entries, every one of them, and the system's calls put
// back in the table (posix_system_calls.cc or win32_system_calls.cc).
extern const CountedEntry kCountedEntries[];
extern const std::size_t kCountedEntryCount;
void put_the_systems_calls_back();

// The stand-in for the entry Member, which on a failure returns
// Failed(error): how the system reports that call's failure. Failed is
// nullptr for a call that cannot fail.
template <auto Member, auto Failed>
struct Counted;

// The entries' calling convention is the platform's
// (QUILLAVERDIN_SYSTEM_CALL, system_calls.h): WINAPI on Windows.
template <typename R, typename... A,
          R (QUILLAVERDIN_SYSTEM_CALL* platform::SystemCalls::*Member)(A...),
          auto Failed>
struct Counted<Member, Failed> {
  static inline CallFault fault;
  static inline R (QUILLAVERDIN_SYSTEM_CALL* next)(A...) = nullptr;
  static R QUILLAVERDIN_SYSTEM_CALL call(A... arguments) {
    std::uint32_t error = 0;
    if constexpr (std::is_same_v<decltype(Failed), std::nullptr_t>) {
      // A call that cannot fail is counted only.
      call_fails(fault, &error);
    } else if (call_fails(fault, &error)) {
      return Failed(error);
    }
    return next(arguments...);
  }
  static void count() {
    next = platform::system_calls.*Member;
    platform::system_calls.*Member = call;
  }
  static void go_on_to(const void* function) {
    std::memcpy(&next, function, sizeof next);
  }
};

template <auto Member, auto Failed>
CountedEntry counted(const char* name) {
  using Entry = Counted<Member, Failed>;
  return {name, offset_of(Member), &Entry::fault, Entry::count,
          Entry::go_on_to};
}

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_COUNTED_CALLS_H
