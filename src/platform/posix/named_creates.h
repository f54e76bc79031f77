// Internal to the platform layer: the moment in which a scratch file has a
// name, on a file system without nameless files, from just before the open
// that creates it until its unlink has returned. A signal that ends the
// process waits for that moment to pass, so that it leaves no name behind;
// SIGKILL cannot.
#ifndef QUILLAVERDIN_PLATFORM_NAMED_CREATES_H
#define QUILLAVERDIN_PLATFORM_NAMED_CREATES_H

#include <signal.h>

#include <cstdint>

namespace platform {

// Before the open: blocks the signals that end the process in the calling
// thread (saving its mask in *saved), so that their handler never runs in
// the middle, and counts the create as under way. Once such a signal is
// being handled it never returns: the process is ending, and no new name
// may appear.
void named_create_begins(sigset_t* saved);
// After the unlink (or the open's failure): the create is over, and the
// thread's signal mask is restored.
void named_create_ends(const sigset_t* saved);

// For the handler (async-signal-safe): lets no create begin any more and
// waits for those under way, until deadline (monotonic_nanoseconds) at the
// most: an open on a file system that no longer answers must not keep the
// process alive.
void wait_for_named_creates(std::int64_t deadline);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_NAMED_CREATES_H
