/*
 * Runs a function in a forked child whose standard output goes to a chosen sink, and brings back
 * the output and the wait status. run_forked opens the sink, forks, lets the parent act, then
 * collects output and reaps the child under a deadline. The body can call delivered to see how
 * much has arrived, and describe_exit puts the status into words afterwards.
 */
#include "support/forked_child.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/platform.h"
#include "support/scratch_dir.h"
#include "support/subprocess.h"

namespace support {

namespace {

const char* sink_name(Sink sink) {
  switch (sink) {
    case Sink::kPipe: return "Pipe";
    case Sink::kFile: return "File";
    case Sink::kTerminal: return "Terminal";
    case Sink::kFull: return "DevFull";
    case Sink::kInherited: return "Inherited";
  }
  return "?";
}

}  // namespace

ForkedResult run_forked(Sink sink, const std::function<int(int peer)>& body,
                        bool read_after_exit,
                        const std::function<void(pid_t, int)>& parent_action) {
  ForkedResult result;
  int peer = -1;
  int child_end = -1;
  std::string scratch;
  if (sink == Sink::kPipe) {
    int ends[2];
    if (pipe(ends) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return result;
    }
    peer = ends[0];
    child_end = ends[1];
  } else if (sink == Sink::kTerminal) {
    // Raw: the terminal passes the bytes unchanged (no LF to CR LF of its
    // own), so what arrives is what the program wrote.
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&peer, &child_end, nullptr, &raw, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return result;
    }
  } else if (sink == Sink::kFile) {
    scratch = make_scratch_dir("forked");
    if (scratch.empty()) return result;
    const std::string path = scratch + "/output";
    child_end = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Opened a second time rather than duplicated, so reading has an offset of its own, apart from
    // the child's writing.
    peer = open(path.c_str(), O_RDONLY);
  } else if (sink == Sink::kFull) {
    child_end = open("/dev/full", O_WRONLY);
  }
  // For kInherited, child_end stays -1 on purpose: the child keeps the output it was born with.
  if (sink != Sink::kInherited && child_end < 0) {
    ADD_FAILURE() << "output for " << sink_name(sink) << ": "
                  << std::strerror(errno);
    return result;
  }

  // Whatever the test runner has buffered must not leave again through the
  // child's exit.
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    if (child_end >= 0) {
      // 126 shares the exit codes with body's step numbers, so a body should not use it for a
      // step.
      if (dup2(child_end, STDOUT_FILENO) < 0) _exit(126);
      close(child_end);
    }
    // The platform leaves ignored signals alone, and the children need its
    // handlers and the signals delivered.
    reset_signals();
    platform::start();
    // _exit flushes no stdio buffers, so body must flush what it wants to arrive. Only the low 8
    // bits of its result reach the parent.
    _exit(body(peer));
  }
  // While the parent held a write end, the pipe would never come to its end, even after the
  // child's exit.
  if (child_end >= 0) close(child_end);
  if (parent_action) parent_action(pid, peer);

  // Set after parent_action returns, so the time that takes does not count against the child.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(kForkedChildSeconds);
  const bool streamed = sink == Sink::kPipe || sink == Sink::kTerminal;
  // Reading while the child runs keeps it from blocking on a full pipe. With read_after_exit
  // nothing is drained here, so the output must fit unless body reads peer itself.
  if (streamed && !read_after_exit) {
    while (read_some(peer, 50, &result.output) &&
           std::chrono::steady_clock::now() < deadline) {
    }
  }
  bool reaped = false;
  while (!reaped) {
    // WNOHANG gives 0 while the child runs, so the loop polls about every 2 ms and can enforce the
    // deadline.
    reaped = waitpid(pid, &result.status, WNOHANG) == pid;
    if (!reaped && std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "child still running after " << kForkedChildSeconds
                    << " s";
      kill(pid, SIGKILL);
      waitpid(pid, &result.status, 0);
      reaped = true;
    }
    if (!reaped) usleep(2000);
  }
  // Takes what was still buffered when the child ended, or all of the output with read_after_exit.
  if (streamed) {
    while (read_some(peer, 50, &result.output)) {
    }
  } else if (sink == Sink::kFile) {
    // The child inherited peer and shares its offset, so a body that read from it has moved the
    // position.
    lseek(peer, 0, SEEK_SET);
    while (read_some(peer, 0, &result.output)) {
    }
  }
  if (peer >= 0) close(peer);
  if (!scratch.empty()) remove_tree(scratch);
  return result;
}

// FIONREAD counts only unread bytes, so for a pipe this is the total only while nobody drains it:
// use read_after_exit. The file's size is taken from standard output, so the call belongs in the
// child.
std::size_t delivered(Sink sink, int peer) {
  if (sink == Sink::kPipe) {
    int pending = -1;
    ioctl(peer, FIONREAD, &pending);
    return static_cast<std::size_t>(pending);
  }
  struct stat status {};
  fstat(STDOUT_FILENO, &status);
  return static_cast<std::size_t>(status.st_size);
}

std::string describe_exit(int status,
                          const std::map<int, const char*>& steps) {
  // The exit code means something only after a normal exit, so signals come first. The -1 of a
  // child that never started gives "status -1".
  if (WIFSIGNALED(status)) {
    return std::string("killed by ") + strsignal(WTERMSIG(status));
  }
  if (!WIFEXITED(status)) return "status " + std::to_string(status);
  const int code = WEXITSTATUS(status);
  if (code == 0) return "ok";
  // With steps {3: "write"}, code 3 gives "exit 3: write" and code 4 gives "exit 4: unknown step".
  const auto step = steps.find(code);
  return "exit " + std::to_string(code) + ": " +
         (step == steps.end() ? "unknown step" : step->second);
}

}  // namespace support
