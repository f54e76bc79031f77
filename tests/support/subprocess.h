// Running the real binary from tests: scratch directories in the build
// tree, launching with standard output on a pipe, a terminal or a file,
// behind a wrapper such as a tracer and under resource limits, reading
// output as it comes, and waiting with a time limit. What a run prints is
// checked by support/run_output.h.
#ifndef QUILLAVERDIN_TESTS_SUPPORT_SUBPROCESS_H
#define QUILLAVERDIN_TESTS_SUPPORT_SUBPROCESS_H

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace support {

// Files that process pid holds open in dir although they have no name there
// (nameless, or removed since): their /proc/<pid>/fd/<n> paths.
std::vector<std::string> nameless_open_files(pid_t pid,
                                             const std::string& dir);

// The bytes of the file at path, as they are; "<unreadable>" where it
// cannot be read, which no expected text is.
std::string file_contents(const std::string& path);

// For a forked child: every signal back to its default action and none
// blocked. A runner started under nohup, or with signals blocked (as some
// CI runners are), passes that on through fork and exec and would defeat
// the signal tests.
void reset_signals();

// A monotonic clock, in seconds, for timing the child from outside.
double monotonic_seconds();

// Reads what fd has within timeout_ms, appending it to *out; false at end
// of output. Output that cannot be polled or read fails the calling test
// and counts as ended: it must never pass for output still to come, nor
// for a clean end. EIO is the end of a terminal whose other side has
// closed.
bool read_some(int fd, int timeout_ms, std::string* out);

// kPipeWithoutReader: a pipe whose read end is closed before the child
// starts, as when the reader has gone before any output came; whatever the
// child writes there meets EPIPE or SIGPIPE, however fast it is.
enum class Output { kPipe, kPipeWithoutReader, kTerminal, kFile };

// A resource limit for the child, the one way the tests set limits: in the
// child, just before it executes, as a shell's ulimit does.
struct ResourceLimit {
  int resource;  // RLIMIT_*
  rlim_t soft;
  rlim_t hard = 0;  // 0: the same as soft (bash's ulimit without -S or -H)
};

// A system call the kernel refuses the child, and everything it starts,
// with error: a seccomp filter set just before exec. With flags, only the
// calls whose argument number flags_argument holds all of those flags.
struct RefusedCall {
  long number;  // SYS_*
  int error;
  int flags_argument = -1;
  unsigned long flags = 0;
};

// Path of the program name in PATH, then in /usr/sbin and /sbin (where the
// file system tools live, often off a user's PATH); "" when there is none.
std::string find_program(const std::string& name);

// The words that run a program built for the target: none natively; in a
// cross build the emulator and its options, its name looked up in PATH
// here because the child does not search (execve takes a path).
std::vector<std::string> emulator_command();
// True when those words are a real emulator (qemu-user), whose system calls
// and memory layout are its own rather than the program's; false natively
// and where they are only the target's dynamic loader (ld-*), which runs the
// program itself on this processor (i686 on x86-64).
bool runs_under_emulator();

struct Launch {
  std::string binary = QUILLAVERDIN_BINARY;
  // Built for the target (the program, or a copy of it), so started behind
  // emulator_command(); false for the host's own tools.
  bool for_target = true;
  std::vector<std::string> arguments;  // after argv[0]
  std::string directory = ".";
  Output output = Output::kPipe;
  std::string output_path;  // with Output::kFile
  bool as_other_user = false;
  uid_t uid = 0;
  gid_t gid = 0;
  // "NAME=value" entries added to (or replacing in) the test's environment;
  // with empty_environment, the child's only ones.
  std::vector<std::string> environment;
  bool empty_environment = false;
  // Standard input closed, as by the shell's "exec 0<&-": descriptor 0 is
  // then the lowest free one.
  bool input_closed = false;
  // With Output::kTerminal, standard input the same terminal, as a console
  // window has it, in place of the test's own.
  bool input_from_terminal = false;
  // Words run in front of the binary, a tracer say: the child executes
  // wrapper[0] with wrapper..., binary, arguments....
  std::vector<std::string> wrapper;
  // Set in the child after any change of user, just before it executes.
  std::vector<ResourceLimit> limits;
  std::vector<RefusedCall> refused_calls;
};

struct Child {
  pid_t pid = -1;
  int output_fd = -1;  // -1 with Output::kFile
};

// Starts launch.binary (behind its wrapper) with every signal at its default
// action and none blocked, whatever the test runner inherited, as the
// leader of a new process group. Fails the calling test on error; a child
// that could not be set up exits with 126, one that could not execute with
// 127.
Child spawn(const Launch& launch);

// Reads output until it contains text or seconds pass; everything read is
// appended to *seen. True when text was seen.
bool read_until(Child& child, const std::string& text, double seconds,
                std::string* seen);

// A child that could not be waited for (a failure is added) neither exited
// nor was signalled: its end is unknown.
struct Outcome {
  bool exited = false;     // ended by exit, with exit_code
  int exit_code = -1;
  int signal = 0;          // ended by this signal
  bool timed_out = false;  // killed by us after the time limit
  double seconds = 0;      // from the call to the end
  std::string output;      // everything read, the already-seen part first
};

// Reads the rest of the output and waits for the end; after seconds the
// child's whole process group (a wrapper's tracee too) is killed with
// SIGKILL and timed_out is set.
Outcome finish(Child& child, double seconds, std::string already_seen = "");

// Seconds until every thread of pid had begun to exit (or the process was
// a zombie): the time it took the program to stop, whatever the kernel
// still has to do before the parent can reap it (give back its scratch
// files, say). Negative when it had not stopped within seconds.
double wait_until_stopped(pid_t pid, double seconds);

// spawn and finish in one.
Outcome run(const Launch& launch, double seconds);

// "exit 0", "signal 13 (Broken pipe)", "timed out", "never reaped": for
// failure messages.
std::string describe(const Outcome& outcome);

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_SUBPROCESS_H
