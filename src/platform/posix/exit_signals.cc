#include "exit_signals.h"

#include <sys/resource.h>

#include <mutex>

#include "named_creates.h"
#include "system_calls.h"

namespace platform {
namespace {

// Besides the real-time signals. SIGKILL and SIGSTOP cannot be caught, and
// SIGXFSZ is ignored (a write past the file-size limit fails instead).
constexpr int kEndingSignals[] = {
    SIGHUP, SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
    SIGTERM, SIGSTKFLT, SIGIO, SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR};

// A CPU-time limit is the user's own and its end is no fault of the
// program: no core file in the directory being measured. getrlimit and
// setrlimit are single system calls, safe in a handler.
void leave_no_core_file() {
  rlimit core{};
  if (system_calls.getrlimit(RLIMIT_CORE, &core) != 0) return;
  core.rlim_cur = 0;
  system_calls.setrlimit(RLIMIT_CORE, &core);
}

void end_by_signal(int signal_number) {
  // Names first: they matter more than the output, whose reader may be
  // gone.
  wait_for_named_creates();
  console_write_pending_now();
  if (signal_number == SIGXCPU) leave_no_core_file();
  // The handler was reset on entry and this signal is not blocked, so this
  // ends the process the way the signal would have.
  raise(signal_number);
}

void install() {
  sigset_t ending;
  exit_signal_set(&ending);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&ending, signal_number) != 1) continue;
    struct sigaction current {};
    if (system_calls.sigaction(signal_number, nullptr, &current) != 0 ||
        current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction handler {};
    handler.sa_handler = end_by_signal;
    handler.sa_flags = SA_RESETHAND | SA_NODEFER;
    // The others wait, so that one handler finishes its work (a write to a
    // closed pipe would otherwise end it by SIGPIPE half way).
    handler.sa_mask = ending;
    sigdelset(&handler.sa_mask, signal_number);
    system_calls.sigaction(signal_number, &handler, nullptr);
  }
}

std::once_flag installed;

}  // namespace

void exit_signal_set(sigset_t* set) {
  sigemptyset(set);
  for (const int signal_number : kEndingSignals) sigaddset(set, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX;
       ++signal_number) {
    sigaddset(set, signal_number);
  }
}

void handle_exit_signals() { std::call_once(installed, install); }

}  // namespace platform
