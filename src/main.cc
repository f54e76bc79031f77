#include "platform/platform.h"
#include "run_controller.h"

int main(int argc, char** argv) {
  platform::start();
  const int exit_code = run_controller(argc, argv);
  // A report that never reached its reader is no success.
  if (!platform::console_flush()) return 1;
  return exit_code;
}
