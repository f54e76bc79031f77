// every_failure_test's run: four workers, as always, each with a file of four
// 32 KiB blocks, so that a whole run makes a few hundred platform calls and
// each of them can be made to fail in a run of its own. 32 KiB is the least
// block size the fill allows: its windows start up to 32767 bytes into a
// pool of two blocks.
#include "run_size.h"

const int kBlockCount = 4;
const int kBlockSize = 32768;
