// Running the real binary from tests: scratch directories in the build
// tree, launching with standard output on a pipe, a terminal or a file,
// reading output as it comes, and waiting with a time limit.
#ifndef QUILLAVERDIN_TESTS_SUPPORT_SUBPROCESS_H
#define QUILLAVERDIN_TESTS_SUPPORT_SUBPROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace support {

// A new empty directory below the build tree (the build volume, not tmpfs).
std::string make_scratch_dir(const std::string& label);
// Names in dir, without "." and "..".
std::vector<std::string> list_dir(const std::string& dir);
// Removes dir and everything below it.
void remove_tree(const std::string& dir);

enum class Output { kPipe, kTerminal, kFile };

struct Launch {
  std::vector<std::string> arguments;  // after argv[0]
  std::string directory = ".";
  Output output = Output::kPipe;
  std::string output_path;  // with Output::kFile
  bool as_other_user = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

struct Child {
  pid_t pid = -1;
  int output_fd = -1;  // -1 with Output::kFile
};

// Starts QUILLAVERDIN_BINARY. Fails the calling test on error.
Child spawn(const Launch& launch);

// Reads output until it contains text or seconds pass; everything read is
// appended to *seen. True when text was seen.
bool read_until(Child& child, const std::string& text, double seconds,
                std::string* seen);

struct Outcome {
  bool exited = false;     // ended by exit, with exit_code
  int exit_code = -1;
  int signal = 0;          // ended by this signal
  bool timed_out = false;  // killed by us after the time limit
  double seconds = 0;      // from the call to the end
  std::string output;      // everything read, the already-seen part first
};

// Reads the rest of the output and waits for the end; after seconds the
// child is killed with SIGKILL and timed_out is set.
Outcome finish(Child& child, double seconds, std::string already_seen = "");

// spawn and finish in one.
Outcome run(const Launch& launch, double seconds);

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_SUBPROCESS_H
