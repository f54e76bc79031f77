// Internal to the platform layer: what the process does when a signal ends
// it. Every signal whose default action ends the process gets one handler,
// except the ones that report a fault of the program itself (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT): after one of those its
// memory cannot be trusted to write anything, so they keep their default
// action and core file. The handler lets the scratch files being created
// under a name lose it, writes what the console holds without waiting for
// a reader, and ends the process by the same signal, as its default action
// would have; SIGXCPU without a core file.
#ifndef QUILLAVERDIN_PLATFORM_EXIT_SIGNALS_H
#define QUILLAVERDIN_PLATFORM_EXIT_SIGNALS_H

#include <signal.h>

namespace platform {

// Installs the handler, once per process, for each of those signals that
// is not ignored: a signal the process was started with ignored (nohup)
// stays ignored. Done by the console's first output and by every file
// creation.
void handle_exit_signals();

// The signals the handler is for (ignored ones included).
void exit_signal_set(sigset_t* set);

// The console's part of the handler (console.cc): writes what is buffered
// as far as standard output takes it at once. Async-signal-safe.
void console_write_pending_now();

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_EXIT_SIGNALS_H
