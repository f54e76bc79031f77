// The in-memory console is no window of the program's own: nothing to
// hold open at the end of a run.
#include "platform/platform.h"

namespace platform {

void console_pause_if_alone() {}

}  // namespace platform
