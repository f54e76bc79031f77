// A running binary's scratch files as seen from outside: the files it holds
// open in a directory without a name there. They tell how far a run whose
// output is buffered has got.
#ifndef QUILLAVERDIN_TESTS_SUPPORT_SCRATCH_FILES_H
#define QUILLAVERDIN_TESTS_SUPPORT_SCRATCH_FILES_H

#include <sys/types.h>

#include <string>

namespace support {

// How many such files pid holds open in dir with at least at_least bytes.
int open_scratch_files(pid_t pid, const std::string& dir, long long at_least);

// Waits until pid holds count of them; false if seconds pass first.
bool wait_for_scratch_files(pid_t pid, const std::string& dir, int count,
                            long long at_least, double seconds);

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_SCRATCH_FILES_H
