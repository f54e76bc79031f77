// A function of the test's run in a forked child of its own, for what
// belongs to a whole process: its standard output (to a pipe, a file, a
// terminal or /dev/full), its limits, its signals, its exit. The child
// starts with every signal at its default action and is set up as the
// program's main sets a process up (platform::start); its exit code is
// the function's result, a step number where it stopped, which
// describe_exit turns into words. The POSIX side of the tests that need a
// process of their own; Windows starts the test program again instead
// (contract/console_win32.cc).
#ifndef QUILLAVERDIN_TESTS_SUPPORT_FORKED_CHILD_H
#define QUILLAVERDIN_TESTS_SUPPORT_FORKED_CHILD_H

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>

namespace support {

constexpr int kForkedChildSeconds = 30;

// kInherited: the test's own standard output.
enum class Sink { kPipe, kFile, kTerminal, kFull, kInherited };

struct ForkedResult {
  std::string output;  // what reached the sink
  int status = -1;     // as waitpid gives it
};

// Runs body in the child; peer, given to it and to parent_action, is the
// other end of its standard output (the pipe's read end, the terminal's
// master, the file opened for reading; -1 otherwise), for checks from
// inside and out. The parent runs parent_action, then collects the
// output: while the child runs, or only after it ended when the child
// reads peer itself (read_after_exit). A child still running after
// kForkedChildSeconds is killed, and the calling test fails.
ForkedResult run_forked(
    Sink sink, const std::function<int(int peer)>& body,
    bool read_after_exit = false,
    const std::function<void(pid_t pid, int peer)>& parent_action = {});

// Bytes the child's standard output has received so far, seen from the
// child through peer: waiting in the pipe, or in the file.
std::size_t delivered(Sink sink, int peer);

// "ok" for exit 0; "killed by ..." or "exit N: " and the step's meaning
// otherwise.
std::string describe_exit(int status, const std::map<int, const char*>& steps);

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_FORKED_CHILD_H
