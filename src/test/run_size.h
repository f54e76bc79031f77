// The size of a run: fixed at build time and printed in the banner. Kept
// apart so that the fault suite can build the disk test once more with a
// run small enough to fail each of its calls in turn (tests/small_run).
#ifndef QUILLAVERDIN_TEST_RUN_SIZE_H
#define QUILLAVERDIN_TEST_RUN_SIZE_H

constexpr int kWorkerCount = 4;
constexpr int kBlockCount = 256;
constexpr int kBlockSize = 1048576;

#endif  // QUILLAVERDIN_TEST_RUN_SIZE_H
