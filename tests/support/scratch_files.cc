/*
 * Counts the nameless files a process holds open in a directory by size, and polls that count
 * until enough have grown large enough or time runs out.
 */
#include "support/scratch_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "support/subprocess.h"

namespace support {

int open_scratch_files(pid_t pid, const std::string& dir, long long at_least) {
  int found = 0;
  for (const std::string& path : nameless_open_files(pid, dir)) {
    struct stat file {};
    // A file closed since the listing fails stat and is not counted.
    if (stat(path.c_str(), &file) == 0 && file.st_size >= at_least) ++found;
  }
  return found;
}

bool wait_for_scratch_files(pid_t pid, const std::string& dir, int count,
                            long long at_least, double seconds) {
  const double deadline = monotonic_seconds() + seconds;
  while (open_scratch_files(pid, dir, at_least) < count) {
    if (monotonic_seconds() >= deadline) return false;
    usleep(10000);
  }
  return true;
}

}  // namespace support
