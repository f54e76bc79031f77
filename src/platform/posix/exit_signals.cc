#include "exit_signals.h"

#include <sys/resource.h>

#include <atomic>

#include "named_creates.h"
#include "system_calls.h"

namespace platform {
namespace {

// Besides the real-time signals. SIGKILL and SIGSTOP cannot be caught, and
// SIGXFSZ is ignored (a write past the file-size limit fails instead).
constexpr int kEndingSignals[] = {
    SIGHUP, SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
    SIGTERM, SIGSTKFLT, SIGIO, SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR};

// How long the handler may wait, all told, for the moments it must let
// pass: a create that holds a name, a thread that holds the console's
// buffer. Either normally takes microseconds; a file system that no longer
// answers must not keep the process alive.
constexpr std::int64_t kEndingWaitNanoseconds = 1000000000;

// The signal that is ending the process, once its handler has begun; 0
// before.
std::atomic<int> ending_by{0};

// A CPU-time limit is the user's own and its end is no fault of the
// program: no core file in the directory being measured. getrlimit and
// setrlimit are single system calls, safe in a handler.
void leave_no_core_file() {
  rlimit core{};
  if (system_calls.getrlimit(RLIMIT_CORE, &core) != 0) return;
  core.rlim_cur = 0;
  system_calls.setrlimit(RLIMIT_CORE, &core);
}

// For a handler that came second: the first one ends the process within
// its bound. The ending signals stay blocked in this thread meanwhile (the
// handler's mask), so nothing wakes it.
void wait_for_the_end() {
  for (;;) system_calls.poll(nullptr, 0, -1);
}

// The signal's default action, now. It is blocked in this thread (the
// handler's mask) and so are all the others that end the process: raised,
// it waits, and once let through, it alone ends the process, the way it
// would have without a handler.
void end_by_default_action(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  system_calls.sigaction(signal_number, &default_action, nullptr);
  system_calls.raise(signal_number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  system_calls.pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

void end_by_signal(int signal_number) {
  int none = 0;
  if (!ending_by.compare_exchange_strong(none, signal_number)) {
    wait_for_the_end();
  }
  const std::int64_t deadline =
      monotonic_nanoseconds() + kEndingWaitNanoseconds;
  // Names first: they matter more than the output, whose reader may be
  // gone.
  wait_for_named_creates(deadline);
  console_write_pending_now(deadline);
  if (signal_number == SIGXCPU) leave_no_core_file();
  end_by_default_action(signal_number);
}

void ignore_file_size_signal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  system_calls.sigaction(SIGXFSZ, &ignore, nullptr);
}

void install_handlers() {
  sigset_t ending;
  exit_signal_set(&ending);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&ending, signal_number) != 1) continue;
    struct sigaction current {};
    if (system_calls.sigaction(signal_number, nullptr, &current) != 0 ||
        current.sa_handler == SIG_IGN) {
      continue;
    }
    // Every ending signal, this one too, waits while the handler runs in
    // a thread: none may interrupt its work there, and a write to a closed
    // pipe must fail rather than end it by SIGPIPE half way. The handler
    // never returns, so nothing is restarted and nothing needs resetting.
    struct sigaction handler {};
    handler.sa_handler = end_by_signal;
    handler.sa_flags = 0;
    handler.sa_mask = ending;
    system_calls.sigaction(signal_number, &handler, nullptr);
  }
}

}  // namespace

void exit_signal_set(sigset_t* set) {
  sigemptyset(set);
  for (const int signal_number : kEndingSignals) sigaddset(set, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX;
       ++signal_number) {
    sigaddset(set, signal_number);
  }
}

void block_exit_signals(sigset_t* saved) {
  sigset_t ending;
  exit_signal_set(&ending);
  system_calls.pthread_sigmask(SIG_BLOCK, &ending, saved);
}

void restore_signal_mask(const sigset_t& saved) {
  system_calls.pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void set_up_exit_signals() {
  ignore_file_size_signal();
  install_handlers();
}

}  // namespace platform
