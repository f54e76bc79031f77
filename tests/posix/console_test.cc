// The real console output. It chooses between terminal and buffered output
// once per process, at its first message, and flushes on the way out, so
// every case runs in a forked child whose standard output is a pipe, a
// file, a terminal or /dev/full; the child checks what it can see from the
// inside and exits with a step number, and the parent checks the bytes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/subprocess.h"
#include "support/tables.h"

namespace {

enum class Sink { kPipe, kFile, kTerminal, kFull };

const char* sink_name(Sink sink) {
  switch (sink) {
    case Sink::kPipe: return "Pipe";
    case Sink::kFile: return "File";
    case Sink::kTerminal: return "Terminal";
    case Sink::kFull: return "DevFull";
  }
  return "?";
}

struct ChildResult {
  std::string output;
  int status = -1;
};

constexpr int kChildSeconds = 30;

// Reads what fd has within timeout_ms; false at end of output.
bool read_some(int fd, int timeout_ms, std::string* out) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return true;
  char buffer[8192];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got <= 0) return false;  // EOF, or EIO once the terminal's slave closed
  out->append(buffer, static_cast<std::size_t>(got));
  return true;
}

// Bytes standard output has received so far, seen through peer.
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

// Runs body in a child with standard output on sink. peer is the other end
// (the pipe's read end, the terminal's master, the file opened for
// reading), for checks from inside. body's result is the exit code. The
// parent runs parent_action, then collects the output: while the child
// runs, or only after it ended when the child reads peer itself.
ChildResult run_in_child(Sink sink, const std::function<int(int peer)>& body,
                         bool read_after_exit = false,
                         const std::function<void(pid_t, int peer)>&
                             parent_action = {}) {
  ChildResult result;
  int peer = -1;
  int child_end = -1;
  std::string scratch;
  std::string file_path;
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
    scratch = support::make_scratch_dir("console");
    if (scratch.empty()) return result;
    file_path = scratch + "/output";
    child_end = open(file_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    peer = open(file_path.c_str(), O_RDONLY);
  } else {
    child_end = open("/dev/full", O_WRONLY);
  }
  if (child_end < 0) {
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
    if (dup2(child_end, STDOUT_FILENO) < 0) _exit(126);
    close(child_end);
    // The console leaves ignored signals alone, and these cases need its
    // handlers and the signals delivered. Then the process is set up as
    // the program's main sets it up.
    support::reset_signals();
    platform::start();
    _exit(body(peer));
  }
  close(child_end);
  if (parent_action) parent_action(pid, peer);

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds);
  bool reaped = false;
  const bool streamed = sink == Sink::kPipe || sink == Sink::kTerminal;
  if (streamed && !read_after_exit) {
    while (read_some(peer, 50, &result.output) &&
           std::chrono::steady_clock::now() < deadline) {
    }
  }
  while (!reaped) {
    reaped = waitpid(pid, &result.status, WNOHANG) == pid;
    if (!reaped && std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "child still running after " << kChildSeconds << " s";
      kill(pid, SIGKILL);
      waitpid(pid, &result.status, 0);
      reaped = true;
    }
    if (!reaped) usleep(2000);
  }
  if (streamed) {
    while (read_some(peer, 50, &result.output)) {
    }
  } else if (sink == Sink::kFile) {
    lseek(peer, 0, SEEK_SET);
    while (read_some(peer, 0, &result.output)) {
    }
  }
  if (peer >= 0) close(peer);
  support::remove_tree(scratch);
  return result;
}

// A child's exit code names the step that misbehaved.
std::string describe(int status, const std::map<int, const char*>& steps) {
  if (WIFSIGNALED(status)) {
    return std::string("killed by ") + strsignal(WTERMSIG(status));
  }
  if (!WIFEXITED(status)) return "status " + std::to_string(status);
  const int code = WEXITSTATUS(status);
  if (code == 0) return "ok";
  const auto step = steps.find(code);
  return "exit " + std::to_string(code) + ": " +
         (step == steps.end() ? "unknown step" : step->second);
}

const std::map<int, const char*> kFlushSteps = {
    {1, "console_flush returned false"}};

struct TranslationRow {
  const char* name;
  std::string text;
  std::string expected;
};

void PrintTo(const TranslationRow& row, std::ostream* out) {
  *out << row.name;
}

class ConsoleTranslation : public ::testing::TestWithParam<TranslationRow> {};

TEST_P(ConsoleTranslation, EveryLineFeedLeavesAsCarriageReturnLineFeed) {
  const TranslationRow& row = GetParam();
  const ChildResult child = run_in_child(Sink::kPipe, [&](int) {
    platform::console_print("%s", row.text.c_str());
    return platform::console_flush() ? 0 : 1;
  });
  EXPECT_EQ(describe(child.status, kFlushSteps), "ok");
  EXPECT_EQ(child.output, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConsoleTranslation,
    ::testing::Values(
        TranslationRow{"OneLine", "Done\n", "Done\r\n"},
        TranslationRow{"EmptyLinesAndNoEnd", "\na\n\nb", "\r\na\r\n\r\nb"},
        TranslationRow{"AlreadyCrLf", "Panic! No space\r\n\n",
                       "Panic! No space\r\r\n\r\n"},
        TranslationRow{"Empty", "", ""},
        // Longer than any message the program prints itself, and longer
        // than the buffer once translated.
        TranslationRow{"Long", support::repeated("0123456789abcdefghi\n", 150),
                       support::repeated("0123456789abcdefghi\r\n", 150)},
        TranslationRow{"OnlyLineFeeds", support::repeated("\n", 3000),
                       support::repeated("\r\n", 3000)}),
    support::RowName());

TEST(Console, FormatsItsArgumentsLikePrintf) {
  const ChildResult child = run_in_child(Sink::kPipe, [](int) {
    platform::console_print("%i:%s:%c:%08X:%.3f\n", -42, "name", 'y',
                            0xBEEFu, 1.5);
    return platform::console_flush() ? 0 : 1;
  });
  EXPECT_EQ(describe(child.status, kFlushSteps), "ok");
  EXPECT_EQ(child.output, "-42:name:y:0000BEEF:1.500\r\n");
}

void PrintTo(Sink sink, std::ostream* out) { *out << sink_name(sink); }

class ConsoleBuffered : public ::testing::TestWithParam<Sink> {};

TEST_P(ConsoleBuffered, OutputLeavesInWholeBuffersOfFourKibibytes) {
  const Sink sink = GetParam();
  const std::string line_a = std::string(1000, 'a') + "\n";  // 1002 out
  const std::string line_b = std::string(100, 'b') + "\n";   // 102 out
  const std::string full = std::string(4094, 'c') + "\n";    // 4096 out
  const ChildResult child = run_in_child(
      sink,
      [&](int peer) {
        for (int i = 0; i < 4; ++i) platform::console_print("%s", line_a.c_str());
        if (delivered(sink, peer) != 0) return 10;
        platform::console_print("%s", line_b.c_str());
        if (delivered(sink, peer) != 4096) return 11;
        if (!platform::console_flush()) return 12;
        if (delivered(sink, peer) != 4110) return 13;
        // A message that fills the buffer exactly leaves at once.
        platform::console_print("%s", full.c_str());
        if (delivered(sink, peer) != 4110 + 4096) return 14;
        if (!platform::console_flush()) return 15;
        if (delivered(sink, peer) != 4110 + 4096) return 16;
        return 0;
      },
      /*read_after_exit=*/true);
  EXPECT_EQ(describe(child.status,
                     {{10, "output arrived before the buffer was full"},
                      {11, "a full buffer was not written as 4096 bytes"},
                      {12, "console_flush returned false"},
                      {13, "console_flush did not write the rest"},
                      {14, "an exactly full buffer was kept back"},
                      {15, "console_flush of nothing returned false"},
                      {16, "console_flush of nothing wrote something"}}),
            "ok");
  const std::string crlf_a = std::string(1000, 'a') + "\r\n";
  EXPECT_EQ(child.output, support::repeated(crlf_a, 4) + std::string(100, 'b') +
                              "\r\n" + std::string(4094, 'c') + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Sinks, ConsoleBuffered,
                         ::testing::Values(Sink::kPipe, Sink::kFile),
                         [](const ::testing::TestParamInfo<Sink>& info) {
                           return std::string(sink_name(info.param));
                         });

struct FullRow {
  const char* name;
  std::size_t length;  // more than 4096 makes the print itself write
};

void PrintTo(const FullRow& row, std::ostream* out) { *out << row.name; }

class ConsoleUnwritable : public ::testing::TestWithParam<FullRow> {};

TEST_P(ConsoleUnwritable, FlushReportsLostOutputAndKeepsReportingIt) {
  const std::string text(GetParam().length, 'x');
  const ChildResult child = run_in_child(Sink::kFull, [&](int) {
    platform::console_print("%s\n", text.c_str());
    if (platform::console_flush()) return 20;
    if (platform::console_flush()) return 21;
    return 0;
  });
  EXPECT_EQ(describe(child.status,
                     {{20, "console_flush returned true on /dev/full"},
                      {21, "a second console_flush forgot the failure"}}),
            "ok");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConsoleUnwritable,
                         ::testing::Values(FullRow{"Small", 10},
                                           FullRow{"PastTheBuffer", 5000}),
                         support::RowName());

// Output redirected to a file that meets the file-size limit (ulimit -f) is
// lost output like any other, not a death by SIGXFSZ.
TEST(Console, OutputPastTheFileSizeLimitIsLostNotFatal) {
  const ChildResult child = run_in_child(Sink::kFile, [](int) {
    const rlimit no_core{0, 0};
    const rlimit one_buffer{4096, RLIM_INFINITY};
    if (setrlimit(RLIMIT_CORE, &no_core) != 0) return 22;
    if (setrlimit(RLIMIT_FSIZE, &one_buffer) != 0) return 22;
    platform::console_print("%s\n", std::string(5000, 'x').c_str());
    return platform::console_flush() ? 23 : 0;
  });
  EXPECT_EQ(describe(child.status,
                     {{22, "no limits set"},
                      {23, "console_flush returned true past the limit"}}),
            "ok");
  EXPECT_EQ(child.output, std::string(4096, 'x'));
}

// Collects from the master until text has arrived, without anything more
// from the program. The terminal hands written bytes to its other side
// asynchronously, later on a busy machine, so the wait is the child's whole
// time: nothing else could make the text arrive meanwhile.
bool arrives(int master, const std::string& text) {
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(kChildSeconds / 2);
  while (seen.size() < text.size() &&
         std::chrono::steady_clock::now() < deadline) {
    if (!read_some(master, 20, &seen)) break;
  }
  return seen == text;
}

TEST(Console, OnATerminalEachMessageIsWrittenBeforeTheCallReturns) {
  const ChildResult child = run_in_child(
      Sink::kTerminal,
      [](int master) {
        platform::console_print("first\nline\n");
        if (!arrives(master, "first\r\nline\r\n")) return 30;
        // No line end: not even a line-buffered stream would write this.
        platform::console_print("%s", "second");
        if (!arrives(master, "second")) return 31;
        return 0;
      },
      /*read_after_exit=*/true);
  EXPECT_EQ(describe(child.status,
                     {{30, "the first message did not arrive"},
                      {31, "a message without line end did not arrive"}}),
            "ok");
  EXPECT_EQ(child.output, "");  // nothing more at the exit
}

constexpr int kThreads = 4;
constexpr int kMessagesPerThread = 1500;

// Distinct per thread and number, of varied length so that messages
// straddle buffer boundaries; now and then one longer than the buffer.
std::string message(int thread, int number) {
  const std::size_t filler = number % 250 == 0
                                 ? 5000
                                 : static_cast<std::size_t>(number * 37 % 200);
  return "thread " + std::to_string(thread) + " message " +
         std::to_string(number) + " " +
         std::string(filler, static_cast<char>('a' + thread)) + ".";
}

class ConsoleThreads : public ::testing::TestWithParam<Sink> {};

TEST_P(ConsoleThreads, MessagesFromFourThreadsArriveWholeAndAllOfThem) {
  const ChildResult child = run_in_child(GetParam(), [](int) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kMessagesPerThread; ++i) {
          platform::console_print("%s\n", message(t, i).c_str());
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    return platform::console_flush() ? 0 : 1;
  });
  EXPECT_EQ(describe(child.status, kFlushSteps), "ok");

  std::map<std::string, int> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kMessagesPerThread; ++i) expected[message(t, i)] = 0;
  }
  ASSERT_GE(child.output.size(), 2u);
  EXPECT_EQ(child.output.substr(child.output.size() - 2), "\r\n");
  int foreign = 0;
  std::size_t start = 0;
  while (start < child.output.size()) {
    std::size_t end = child.output.find("\r\n", start);
    if (end == std::string::npos) end = child.output.size();
    const std::string line = child.output.substr(start, end - start);
    const auto known = expected.find(line);
    if (known == expected.end()) {
      if (++foreign <= 3) {
        ADD_FAILURE() << "broken or foreign line: " << line.substr(0, 80);
      }
    } else {
      ++known->second;
    }
    start = end + 2;
  }
  EXPECT_EQ(foreign, 0);
  int missing_or_repeated = 0;
  for (const auto& entry : expected) missing_or_repeated += entry.second != 1;
  EXPECT_EQ(missing_or_repeated, 0);
}

INSTANTIATE_TEST_SUITE_P(Sinks, ConsoleThreads,
                         ::testing::Values(Sink::kPipe, Sink::kFile,
                                           Sink::kTerminal),
                         [](const ::testing::TestParamInfo<Sink>& info) {
                           return std::string(sink_name(info.param));
                         });

TEST(ConsoleExit, ExitDeliversTheBufferedOutput) {
  const ChildResult child = run_in_child(Sink::kPipe, [](int) -> int {
    platform::console_print("Finished\n");
    std::exit(0);
  });
  ASSERT_TRUE(WIFEXITED(child.status)) << describe(child.status, {});
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
  EXPECT_EQ(child.output, "Finished\r\n");
}

struct SignalRow {
  const char* name;
  int number;
};

void PrintTo(const SignalRow& row, std::ostream* out) { *out << row.name; }

class ConsoleSignals : public ::testing::TestWithParam<SignalRow> {};

TEST_P(ConsoleSignals, TerminationSignalDeliversTheOutputAndStillKills) {
  const int signal_number = GetParam().number;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  bool signalled = false;
  const ChildResult child = run_in_child(
      Sink::kPipe,
      [&](int) {
        close(ready[0]);
        platform::console_print("Starting the test\n");
        platform::console_print("%s\n", std::string(5000, 's').c_str());
        // ThreadSanitizer creates a thread's signal state at its first
        // blocking call, and a signal that lands while it does so is lost
        // (seen: the child left waiting in pause). Make that call before
        // the parent may signal; elsewhere it is only a short sleep.
        usleep(1000);
        if (write(ready[1], "r", 1) != 1) return 40;
        for (;;) pause();
      },
      /*read_after_exit=*/false,
      [&](pid_t pid, int) {
        close(ready[1]);
        char byte = 0;
        pollfd readable{ready[0], POLLIN, 0};
        if (poll(&readable, 1, kChildSeconds * 1000) == 1 &&
            read(ready[0], &byte, 1) == 1) {
          signalled = kill(pid, signal_number) == 0;
        } else {
          kill(pid, SIGKILL);
        }
        close(ready[0]);
      });
  ASSERT_TRUE(signalled) << "the child never became ready";
  ASSERT_TRUE(WIFSIGNALED(child.status)) << describe(child.status, {});
  EXPECT_EQ(WTERMSIG(child.status), signal_number);
  EXPECT_EQ(child.output, "Starting the test\r\n" + std::string(5000, 's') +
                              "\r\n");
}

// A thread that waits for room in a pipe nobody reads must not keep the
// process from ending, nor leave the handler to write again what the pipe
// has taken already: the pipe holds the start of the output, in order, and
// nothing twice.
TEST(ConsoleSignalsWhileBlocked, ASignalEndsAWriteThatWaitsForRoom) {
  const std::string text = support::repeated("0123456789abcdef\n", 10000);
  const std::string expected = support::repeated("0123456789abcdef\r\n", 10000);
  bool signalled = false;
  const ChildResult child = run_in_child(
      Sink::kPipe,
      [&](int) {
        platform::console_print("%s", text.c_str());
        return 50;  // the print never returns: the pipe is never read
      },
      /*read_after_exit=*/true,
      [&](pid_t pid, int peer) {
        // Full: the child writes no more until the pipe is read.
        const int capacity = fcntl(peer, F_GETPIPE_SZ);
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::seconds(kChildSeconds / 2);
        int queued = 0;
        while (queued < capacity &&
               std::chrono::steady_clock::now() < deadline) {
          usleep(1000);
          ioctl(peer, FIONREAD, &queued);
        }
        signalled = capacity > 0 && queued == capacity &&
                    kill(pid, SIGTERM) == 0;
        if (!signalled) kill(pid, SIGKILL);
      });
  ASSERT_TRUE(signalled);
  ASSERT_TRUE(WIFSIGNALED(child.status)) << describe(child.status, {});
  EXPECT_EQ(WTERMSIG(child.status), SIGTERM);
  ASSERT_FALSE(child.output.empty());
  EXPECT_EQ(child.output, expected.substr(0, child.output.size()));
  EXPECT_LT(child.output.size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Signals, ConsoleSignals,
                         ::testing::Values(SignalRow{"TERM", SIGTERM},
                                           SignalRow{"INT", SIGINT},
                                           SignalRow{"HUP", SIGHUP}),
                         support::RowName());

}  // namespace
