// Internal to the POSIX platform: the console's part for the rest of it.
// (Its part in the end by a signal is in exit_signals.h.)
#ifndef QUILLAVERDIN_PLATFORM_POSIX_CONSOLE_H
#define QUILLAVERDIN_PLATFORM_POSIX_CONSOLE_H

#include <cstddef>

namespace platform {

// Writes data to standard output whole, as far as it goes, past any
// buffer; output that could not be written makes console_flush report it.
// Async-signal-safe.
void write_to_output(const char* data, std::size_t length);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_POSIX_CONSOLE_H
