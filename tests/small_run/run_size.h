// The fault suite's run: four workers, as always, each with a file of four
// 32 KiB blocks, so that a whole run makes a few hundred platform calls and
// each of them can be made to fail in a run of its own. 32 KiB is the least
// block size the fill allows: its windows start up to 32767 bytes into a
// pool of two blocks. Found before src/test/run_size.h by the fault suite's
// build of the disk test (tests/CMakeLists.txt).
#ifndef QUILLAVERDIN_TEST_RUN_SIZE_H
#define QUILLAVERDIN_TEST_RUN_SIZE_H

constexpr int kWorkerCount = 4;
constexpr int kBlockCount = 4;
constexpr int kBlockSize = 32768;

#endif  // QUILLAVERDIN_TEST_RUN_SIZE_H
