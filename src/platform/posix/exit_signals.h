// Internal to the platform layer: what the process does when a signal ends
// it. Every signal whose default action ends the process gets one handler,
// except the ones that report a fault of the program itself (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT): after one of those its
// memory cannot be trusted to write anything, so they keep their default
// action and core file. The handler lets the scratch files being created
// under a name lose it, writes what the console holds without waiting for
// a reader, and ends the process by the same signal, as its default action
// would have; SIGXCPU without a core file.
//
// Signals that crowd in change nothing of that: the first to reach the
// handler, in whichever thread, ends the process. Every other, a copy of
// the same signal or a different one, to the process or to any thread,
// waits until that end has come, so none ends the process before its
// output is written.
#ifndef QUILLAVERDIN_PLATFORM_EXIT_SIGNALS_H
#define QUILLAVERDIN_PLATFORM_EXIT_SIGNALS_H

#include <signal.h>

#include <cstdint>

namespace platform {

// Once, at the start (start.cc): installs the handler for each of those
// signals that is not ignored, as a signal the process was started with
// ignored (nohup) stays ignored; and ignores SIGXFSZ. A write past the
// file-size limit (ulimit -f) would otherwise raise it, whose default
// action kills the process and dumps its core into the directory under
// test; ignored, the write fails with EFBIG and is reported as any failed
// write is.
void set_up_exit_signals();

// The signals the handler is for (ignored ones included).
void exit_signal_set(sigset_t* set);

// Blocks those signals in the calling thread, its mask before in *saved,
// for work the handler must never interrupt in that thread; and puts the
// mask back. Async-signal-safe.
void block_exit_signals(sigset_t* saved);
void restore_signal_mask(const sigset_t& saved);

// The console's part of the handler (console.cc): writes what is buffered
// as far as standard output takes it at once. A thread that holds the
// buffer for a moment is waited for until deadline (monotonic_nanoseconds),
// then given up on. Async-signal-safe.
void console_write_pending_now(std::int64_t deadline);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_EXIT_SIGNALS_H
