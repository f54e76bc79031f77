// The fake's start(): a test process is not the program's, and nothing of
// it is set up for the program's end; the fake's console has no output to
// write at the end (fake/console.cc).
#include "platform/platform.h"

namespace platform {

void start() {}

}  // namespace platform
