// Failing the POSIX platform's system calls from a test, through its table
// of them (system_calls.h): the nth call of any entry fails with a chosen
// errno, once or from then on, and every call is counted, by the records of
// support/call_faults.h. Arm and restore only while no other thread is in
// the platform.
#ifndef QUILLAVERDIN_TESTS_SUPPORT_FAILING_CALLS_H
#define QUILLAVERDIN_TESTS_SUPPORT_FAILING_CALLS_H

namespace support {

enum class Call {
  kOpen,
  kClose,
  kUnlink,
  kFcntl,
  kRead,
  kWrite,
  kPread,
  kPwrite,
  kGetrandom,
  kMmap,
  kMunmap,
  kMadvise,
  kPthreadCreate,
  kSigaction,
  kIsatty,
  kClockGettime,
};

// From now on every call is counted, through whatever the table held
// before (a test's own entry included). No failure is armed yet.
void count_calls();
// The nth call of call from now on (1 for the next) fails with error; with
// persistent, so does every call after it. Counts calls if not yet doing so.
void fail_call(Call call, int nth, int error, bool persistent);
// Calls of call since counting began, failed ones included.
int calls_made(Call call);
// Calls of call that fail_call made fail.
int calls_failed(Call call);
// The system's own calls back in every entry; counts and failures gone.
void restore_calls();

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_FAILING_CALLS_H
