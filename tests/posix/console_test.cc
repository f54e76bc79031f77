// The POSIX console's own ways, beyond the contract every platform keeps
// (contract/console_contract_test.cc): on a terminal each message is
// written before its call returns, and messages from many threads arrive
// whole there too; output past the file-size limit is lost output like
// any other, not a death by SIGXFSZ; and the end by a signal writes what
// was buffered and still kills, also while a write waits for room in a
// pipe nobody reads. Each case runs in a forked child
// (support/forked_child.h).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "contract/console_messages.h"
#include "platform/platform.h"
#include "support/forked_child.h"
#include "support/subprocess.h"
#include "support/system_call_faults.h"
#include "support/tables.h"

namespace {

constexpr int kChildSeconds = support::kForkedChildSeconds;

// Output redirected to a file that meets the file-size limit (ulimit -f) is
// lost output like any other, not a death by SIGXFSZ.
TEST(PosixConsole, OutputPastTheFileSizeLimitIsLostNotFatal) {
  const support::ForkedResult child =
      support::run_forked(support::Sink::kFile, [](int) {
        const rlimit no_core{0, 0};
        const rlimit one_buffer{4096, RLIM_INFINITY};
        if (setrlimit(RLIMIT_CORE, &no_core) != 0) return 22;
        if (setrlimit(RLIMIT_FSIZE, &one_buffer) != 0) return 22;
        platform::console_print("%s\n", std::string(5000, 'x').c_str());
        return platform::console_flush() ? 23 : 0;
      });
  EXPECT_EQ(support::describe_exit(
                child.status,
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
    if (!support::read_some(master, 20, &seen)) break;
  }
  return seen == text;
}

TEST(PosixConsole, OnATerminalEachMessageIsWrittenBeforeTheCallReturns) {
  const support::ForkedResult child = support::run_forked(
      support::Sink::kTerminal,
      [](int master) {
        platform::console_print("first\nline\n");
        if (!arrives(master, "first\r\nline\r\n")) return 30;
        // No line end: not even a line-buffered stream would write this.
        platform::console_print("%s", "second");
        if (!arrives(master, "second")) return 31;
        return 0;
      },
      /*read_after_exit=*/true);
  EXPECT_EQ(support::describe_exit(
                child.status,
                {{30, "the first message did not arrive"},
                 {31, "a message without line end did not arrive"}}),
            "ok");
  EXPECT_EQ(child.output, "");  // nothing more at the exit
}

TEST(PosixConsole, MessagesFromFourThreadsArriveWholeOnATerminal) {
  const support::ForkedResult child =
      support::run_forked(support::Sink::kTerminal, [](int) {
        std::vector<std::thread> threads;
        for (int t = 0; t < contract::kPrintingThreads; ++t) {
          threads.emplace_back([t] { contract::print_thread_messages(t); });
        }
        for (std::thread& thread : threads) thread.join();
        return platform::console_flush() ? 0 : 1;
      });
  EXPECT_EQ(support::describe_exit(child.status,
                                   {{1, "console_flush returned false"}}),
            "ok");
  contract::expect_every_message_once(child.output);
}

// A write the terminal refuses (one that has hung up: EIO) loses that
// message, and the flush at the end says so: a run whose report was lost
// must not end in success.
TEST(PosixConsole, OnATerminalARefusedWriteIsReportedByTheFlush) {
  const support::ForkedResult child =
      support::run_forked(support::Sink::kTerminal, [](int) {
        support::fail_call(&platform::SystemCalls::write, 1, EIO);
        platform::console_print("lost\n");
        platform::console_print("kept\n");
        return platform::console_flush() ? 32 : 0;
      });
  EXPECT_EQ(support::describe_exit(
                child.status,
                {{32, "console_flush returned true after a lost write"}}),
            "ok");
  EXPECT_EQ(child.output, "kept\r\n");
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
  const support::ForkedResult child = support::run_forked(
      support::Sink::kPipe,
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
  ASSERT_TRUE(WIFSIGNALED(child.status)) << support::describe_exit(child.status, {});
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
  const support::ForkedResult child = support::run_forked(
      support::Sink::kPipe,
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
          queued = static_cast<int>(
              support::delivered(support::Sink::kPipe, peer));
        }
        signalled = capacity > 0 && queued == capacity &&
                    kill(pid, SIGTERM) == 0;
        if (!signalled) kill(pid, SIGKILL);
      });
  ASSERT_TRUE(signalled);
  ASSERT_TRUE(WIFSIGNALED(child.status)) << support::describe_exit(child.status, {});
  EXPECT_EQ(WTERMSIG(child.status), SIGTERM);
  ASSERT_FALSE(child.output.empty());
  EXPECT_EQ(child.output, expected.substr(0, child.output.size()));
  EXPECT_LT(child.output.size(), expected.size());
}

// A second ending signal that arrives while the handler of the first is at
// work waits: run on top of it, its own handler would wait for the end
// that the first one can then never bring. Raised here from the handler's
// first look at standard output.
std::atomic<bool> hang_up_in_next_poll{false};

int poll_then_hang_up(pollfd* fds, nfds_t count, int timeout_ms) {
  if (hang_up_in_next_poll.exchange(false)) raise(SIGHUP);
  return platform::kSystemCalls.poll(fds, count, timeout_ms);
}

// qemu-riscv64 (7.2 here) runs a handler with every signal let through,
// whatever its mask says: a signal the mask holds back, raised inside it,
// runs its own handler there and then. Asked with a plain handler of the
// test's own, in a child of its own.
std::atomic<int> handler_depth{0};
std::atomic<bool> ran_on_top{false};

void note_nesting(int signal_number) {
  if (handler_depth.fetch_add(1) > 0) {
    ran_on_top = true;
  } else if (signal_number == SIGTERM) {
    raise(SIGHUP);
  }
  handler_depth.fetch_sub(1);
}

bool handlers_run_with_their_mask() {
  const support::ForkedResult probe =
      support::run_forked(support::Sink::kPipe, [](int) {
        struct sigaction action {};
        action.sa_handler = note_nesting;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGHUP);
        sigaction(SIGHUP, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        raise(SIGTERM);
        return ran_on_top ? 1 : 0;
      });
  return WIFEXITED(probe.status) && WEXITSTATUS(probe.status) == 0;
}

TEST(ConsoleSignalsWhileHandling, ASecondSignalWaitsForTheFirstsEnd) {
  // Natively the system's masks are taken as given: a system that ignored
  // them would fail here, as it should.
  if (support::runs_under_emulator() && !handlers_run_with_their_mask()) {
    GTEST_SKIP() << "this emulator lets a signal through while a handler "
                    "whose mask holds it back runs, so no handler's mask "
                    "can show here";
  }
  const support::ForkedResult child =
      support::run_forked(support::Sink::kPipe, [](int) {
        support::replace_call(&platform::SystemCalls::poll, poll_then_hang_up);
        platform::console_print("Starting the test\n");
        hang_up_in_next_poll = true;
        raise(SIGTERM);
        return 60;
      });
  ASSERT_TRUE(WIFSIGNALED(child.status))
      << support::describe_exit(child.status, {{60, "SIGTERM returned"}});
  EXPECT_EQ(WTERMSIG(child.status), SIGTERM);
  EXPECT_EQ(child.output, "Starting the test\r\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, ConsoleSignals,
                         ::testing::Values(SignalRow{"TERM", SIGTERM},
                                           SignalRow{"INT", SIGINT},
                                           SignalRow{"HUP", SIGHUP}),
                         support::RowName());

}  // namespace
