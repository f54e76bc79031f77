// Running the real binary from tests: scratch directories in the build
// tree, launching with standard output on a pipe, a terminal or a file,
// reading output as it comes, and waiting with a time limit. Also the
// layout every run prints, shared by the tests that read whole runs.
#ifndef QUILLAVERDIN_TESTS_SUPPORT_SUBPROCESS_H
#define QUILLAVERDIN_TESTS_SUPPORT_SUBPROCESS_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace support {

// A new empty directory below root: by default the build tree (the build
// volume, not tmpfs).
std::string make_scratch_dir(const std::string& label,
                             const std::string& root =
                                 QUILLAVERDIN_SCRATCH_ROOT);
// Names in dir, without "." and "..". A directory that cannot be read
// fails the calling test: it is never taken for an empty one.
std::vector<std::string> list_dir(const std::string& dir);
// Removes dir and everything below it.
void remove_tree(const std::string& dir);
// Files that process pid holds open in dir although they have no name there
// (nameless, or removed since): their /proc/<pid>/fd/<n> paths.
std::vector<std::string> nameless_open_files(pid_t pid,
                                             const std::string& dir);

// For a forked child: every signal back to its default action and none
// blocked. A runner started under nohup, or with signals blocked (as some
// CI runners are), passes that on through fork and exec and would defeat
// the signal tests.
void reset_signals();

// A monotonic clock, in seconds, for timing the child from outside.
double monotonic_seconds();

enum class Output { kPipe, kTerminal, kFile };

struct Launch {
  std::string binary = QUILLAVERDIN_BINARY;
  std::vector<std::string> arguments;  // after argv[0]
  std::string directory = ".";
  Output output = Output::kPipe;
  std::string output_path;  // with Output::kFile
  bool as_other_user = false;
  uid_t uid = 0;
  gid_t gid = 0;
  // "NAME=value" entries added to (or replacing in) the test's environment.
  std::vector<std::string> environment;
};

struct Child {
  pid_t pid = -1;
  int output_fd = -1;  // -1 with Output::kFile
};

// Starts launch.binary with every signal at its default action and
// none blocked, whatever the test runner inherited. Fails the calling test
// on error.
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

// "exit 0", "signal 13 (Broken pipe)", "timed out": for failure messages.
std::string describe(const Outcome& outcome);

// --- what the program prints ---

// The lines of output without their CR LF. A line feed without its carriage
// return, or text after the last line end, fails the calling test.
std::vector<std::string> crlf_lines(const std::string& output);

// Regexes (POSIX extended, whole line) for the lines every run opens with: the
// banner, the settings and the start time, each block with its blank line.
std::vector<std::string> opening_patterns();
// The opening, then thread creation up to "Starting the test": everything a
// run prints before its timed phase.
std::vector<std::string> started_patterns();

// True when lines[from ...] match patterns one for one; otherwise fails
// the calling test, naming the first line that differs.
bool expect_lines_match(const std::vector<std::string>& lines,
                        std::size_t from,
                        const std::vector<std::string>& patterns);

struct ReportFigures {
  long long test_seconds = -1;
  long long reads = -1;
  double read_seconds = -1;
  long long writes = -1;
  double write_seconds = -1;
  double read_speed = -1;
  double write_speed = -1;
};

// Checks that output is one complete clean run, line for line in the exact
// layout, and that each speed follows from its count and time as printed.
// Fills *figures as far as it got; false (with failures added) otherwise.
bool parse_clean_run(const std::string& output, ReportFigures* figures);

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_SUBPROCESS_H
