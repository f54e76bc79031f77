// The size of a run, printed in the banner. Four workers always; the size
// of their files is fixed when the program is linked: it links
// run_size.cc, 256 blocks of 1 MiB each. The test of every failure a run
// can meet links a run small enough to fail each of its calls in a run of
// its own instead (tests/logic/small_run_size.cc, chosen in
// tests/CMakeLists.txt).
#ifndef QUILLAVERDIN_TEST_RUN_SIZE_H
#define QUILLAVERDIN_TEST_RUN_SIZE_H

constexpr int kWorkerCount = 4;
extern const int kBlockCount;
extern const int kBlockSize;

#endif  // QUILLAVERDIN_TEST_RUN_SIZE_H
