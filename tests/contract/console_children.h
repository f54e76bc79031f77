// The console's tests run each case in a process of its own, since the
// console decides between console and buffer once per process and flushes
// on the way out: a child whose standard output is a pipe, a file or an
// output that cannot be written, running one of the test program's named
// bodies, set up as the program's main sets a process up. The child checks
// what it can see from the inside and exits with a step number; the
// parent checks the bytes. Each platform starts its children its own way
// (console_posix.cc forks, console_win32.cc starts the program again).
#ifndef QUILLAVERDIN_TESTS_CONTRACT_CONSOLE_CHILDREN_H
#define QUILLAVERDIN_TESTS_CONTRACT_CONSOLE_CHILDREN_H

#include <cstddef>
#include <cstring>
#include <map>
#include <string>

namespace contract {

// kPipeReadAtExit: a pipe nobody reads before the child has ended, so that
// the child can see what has reached it. kUnwritable: an output every
// write to fails (/dev/full, a pipe without reader).
enum class ConsoleSink { kPipe, kPipeReadAtExit, kFile, kUnwritable };

struct ConsoleBody {
  const char* name;
  int (*run)();
};

// The test program's bodies, which it defines.
extern const ConsoleBody kConsoleBodies[];
extern const std::size_t kConsoleBodyCount;

// The body of that name; nullptr where there is none.
inline const ConsoleBody* find_console_body(const char* name) {
  for (std::size_t i = 0; i < kConsoleBodyCount; ++i) {
    if (std::strcmp(kConsoleBodies[i].name, name) == 0) {
      return &kConsoleBodies[i];
    }
  }
  return nullptr;
}

struct ConsoleChild {
  std::string output;  // what reached the sink
  bool exited = false;
  unsigned long exit_code = 0;  // the body's result, or how it ended
  std::string ended;  // how it ended, in words: "killed by ...", "exit 3"
};

// Runs the body named in a child; fails the calling test if it cannot.
ConsoleChild run_console_child(const char* body, ConsoleSink sink);

// In a child: the bytes its standard output has received so far.
long long bytes_delivered();

// "ok", or what the child's exit code says went wrong; how it ended where
// it did not exit.
inline std::string describe(const ConsoleChild& child,
                            const std::map<unsigned long, const char*>& steps) {
  if (!child.exited) return child.ended;
  if (child.exit_code == 0) return "ok";
  const auto step = steps.find(child.exit_code);
  return "exit " + std::to_string(child.exit_code) + ": " +
         (step == steps.end() ? "unknown step" : step->second);
}

}  // namespace contract

#endif  // QUILLAVERDIN_TESTS_CONTRACT_CONSOLE_CHILDREN_H
