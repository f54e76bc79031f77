// The one way a test faults the platform's own calls into the system: the
// entries of its table of them (system_calls.h, of the POSIX platform or of
// the Win32 one, whichever the test is built for), each named by its
// member, as in
//
//   support::fail_call(&platform::SystemCalls::pread, 1, EIO);
//
// From the first use of any function below, every call of every entry is
// counted, and goes on to whatever the entry held before (the system's
// call, or a test's own function). An entry fails the nth call from the
// moment it is armed (1 for the next), once or from then on, the way the
// system reports that call's failure, with the given code (an errno value
// or a Windows error code). restore_calls() puts the system's calls back,
// forgets counts and failures, and stops counting: in a test program it is
// called after every test however the test ended (system_call_faults.cc),
// so a test calls it only to go on without its stand-ins. Arm, replace and
// restore only while no other thread is in the platform. The benchmark
// records the sort's transfers through replace_call (the table's part,
// system_call_table.cc, needs no GoogleTest; the names are the tests'). (The
// in-memory fake has its own operations, failed through fake/controls.h on
// the same records, support/call_faults.h.)
#ifndef QUILLAVERDIN_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H
#define QUILLAVERDIN_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H

#include <cstddef>
#include <cstdint>

#include "system_calls.h"

namespace support {

template <typename Function>
using SystemCall = Function platform::SystemCalls::*;

// Where an entry lies in the table: what names it at run time.
template <typename Function>
std::size_t offset_of(SystemCall<Function> call) {
  static const platform::SystemCalls table{};
  return static_cast<std::size_t>(
      reinterpret_cast<const char*>(&(table.*call)) -
      reinterpret_cast<const char*>(&table));
}

void fail_call_at(std::size_t offset, int nth, std::uint32_t error,
                  bool persistent);
int calls_made_at(std::size_t offset);
void replace_call_at(std::size_t offset, const void* function);

template <typename Function>
void fail_call(SystemCall<Function> call, int nth, std::uint32_t error,
               bool persistent = false) {
  fail_call_at(offset_of(call), nth, error, persistent);
}

// Calls of the entry since counting began, failed ones included.
template <typename Function>
int calls_made(SystemCall<Function> call) {
  return calls_made_at(offset_of(call));
}

// The entry's calls go to function from now on, still counted and still
// failed where armed: for what no failure shows (a transfer cut short, a
// report that lies, a counter past 32 bits).
template <typename Function>
void replace_call(SystemCall<Function> call, Function function) {
  replace_call_at(offset_of(call), &function);
}

// The same by the entry's name in the table ("pread"), for the rows of a
// table of cases, which can hold names of calls of any type. A name that
// is no entry's fails the calling test.
void fail_call(const char* name, int nth, std::uint32_t error,
               bool persistent = false);
int calls_made(const char* name);

// Counting from now on, nothing armed yet.
void count_calls();
void restore_calls();

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H
