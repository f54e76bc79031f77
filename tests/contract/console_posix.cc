// The POSIX side of contract/console_children.h: each child is a fork of
// the test (support/forked_child.h).
#include <sys/wait.h>


#include <gtest/gtest.h>

#include "contract/console_children.h"
#include "support/forked_child.h"

namespace contract {
namespace {

// In the child: where its output goes, to tell what has arrived.
support::Sink child_sink = support::Sink::kInherited;
int child_peer = -1;

// Both pipe sinks map to the same kPipe; when the pipe is read is told to run_forked separately,
// by its last argument.
support::Sink sink_for(ConsoleSink sink) {
  switch (sink) {
    case ConsoleSink::kPipe:
    case ConsoleSink::kPipeReadAtExit:
      return support::Sink::kPipe;
    case ConsoleSink::kFile:
      return support::Sink::kFile;
    case ConsoleSink::kUnwritable:
      return support::Sink::kFull;
  }
  return support::Sink::kInherited;
}

}  // namespace

ConsoleChild run_console_child(const char* body, ConsoleSink sink) {
  const ConsoleBody* found = find_console_body(body);
  ConsoleChild child;
  // An unknown name fails the test and returns a default ConsoleChild, with nothing forked.
  if (found == nullptr) {
    ADD_FAILURE() << "no body " << body;
    return child;
  }
  const support::Sink forked_sink = sink_for(sink);
  const support::ForkedResult result = support::run_forked(
      forked_sink,
      [&](int peer) {
        // Both are set before the body runs because bytes_delivered reads them. The fork has its
        // own copy of memory, so the parent's values stay kInherited and -1.
        child_sink = forked_sink;
        child_peer = peer;
        return found->run();
      },
      sink == ConsoleSink::kPipeReadAtExit);
  child.output = result.output;
  child.exited = WIFEXITED(result.status);
  // WEXITSTATUS means something only after a normal exit, so a child killed by a signal reports
  // code 0 with exited false.
  child.exit_code = child.exited
                        ? static_cast<unsigned long>(WEXITSTATUS(result.status))
                        : 0;
  child.ended = support::describe_exit(result.status, {});
  return child;
}

long long bytes_delivered() {
  return static_cast<long long>(support::delivered(child_sink, child_peer));
}

}  // namespace contract
