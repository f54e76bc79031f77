// Internal to the POSIX platform, and for the tests and the benchmark that
// reach past it on purpose: the descriptor behind a file handle.
#ifndef QUILLAVERDIN_PLATFORM_POSIX_FILES_H
#define QUILLAVERDIN_PLATFORM_POSIX_FILES_H

#include "platform/platform.h"

namespace platform {

// The descriptor of an open file handle whose open succeeded; -1 for any
// other handle.
int file_descriptor(Handle file);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_POSIX_FILES_H
