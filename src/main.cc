#include "platform/platform.h"
#include "run_controller.h"

int main(int argc, char** argv) {
  platform::start();
  const int exit_code = run_controller(argc, argv);
  // A report that never reached its reader is no success.
  const bool delivered = platform::console_flush();
  platform::console_pause_if_alone();
  return delivered ? exit_code : 1;
}
