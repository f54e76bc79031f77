/*
 * Including the header matters: its extern declarations give these constants external linkage.
 */
#include "run_size.h"

const int kBlockCount = 256;
const int kBlockSize = 1048576;
