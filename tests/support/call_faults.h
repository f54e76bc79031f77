// The one way tests make a call fail: for each kind of call a record that
// counts its calls and, once armed, fails the nth from then on, once or from
// then on, with a chosen error code. The in-memory platform keeps one per
// operation and the POSIX system-call table one per system call; each turns
// the code into its own way of failing (a last error, errno).
//
// Standard C++ only: the in-memory platform is built for every target. Every
// field is atomic, so calls may be counted on any thread while a test reads
// or arms the record.
#ifndef QUILLAVERDIN_TESTS_SUPPORT_CALL_FAULTS_H
#define QUILLAVERDIN_TESTS_SUPPORT_CALL_FAULTS_H

#include <atomic>
#include <cstdint>

namespace support {

struct CallFault {
  std::atomic<int> calls{0};   // since the last clear, failed ones included
  std::atomic<int> failed{0};  // those made to fail
  std::atomic<int> first{0};   // the call number that fails first; 0: none
  std::atomic<std::uint32_t> error{0};
  std::atomic<bool> persistent{false};
};

// The nth call from now on (1 for the next) fails with error; with
// persistent, so does every call after it.
inline void arm_fault(CallFault& fault, int nth, std::uint32_t error,
                      bool persistent) {
  fault.error = error;
  fault.persistent = persistent;
  fault.first = fault.calls.load() + nth;
}

// Counts a call. True when it is to fail; *error is then its code.
inline bool call_fails(CallFault& fault, std::uint32_t* error) {
  const int number = fault.calls.fetch_add(1) + 1;
  const int first = fault.first.load();
  if (first == 0 || number < first) return false;
  if (number != first && !fault.persistent.load()) return false;
  fault.failed.fetch_add(1);
  *error = fault.error.load();
  return true;
}

// Counts and failures back to 0, nothing armed.
inline void clear_fault(CallFault& fault) {
  fault.first = 0;
  fault.calls = 0;
  fault.failed = 0;
  fault.error = 0;
  fault.persistent = false;
}

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_CALL_FAULTS_H
