// The console's contract, one source run against each platform, the POSIX
// one and the Win32 one (under Wine): every "\n" leaves as "\r\n", the
// arguments are formatted as printf formats them, output to a pipe or a
// file gathers in a buffer of 4096 bytes written when full, at exit and by
// console_flush, messages from many threads arrive whole and all of them,
// and output that could not be written is reported, and keeps being
// reported. Each case runs in a child (contract/console_children.h). What
// a terminal or a console does, and the ends by a signal or a console
// event, are each platform's own (posix/console_test.cc,
// win32/console_win32_test.cc).
//
// The in-memory fake is not held to this contract: its console is no
// standard output but a record of what was printed, kept for the logic
// tests to read back as the program means its lines, "\n" untranslated
// (fake/controls.h). It has no output to translate for, no buffer, and no
// end of a process to write at. What it keeps of the contract, each
// message formatted as printf formats it and whole, every logic test sees
// in the lines it compares.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <map>
#include <ostream>
#include <string>

#include "contract/console_children.h"
#include "contract/console_messages.h"
#include "platform/platform.h"
#include "support/tables.h"

namespace {

using contract::ConsoleSink;

// --- the children's bodies: each returns its exit code ---

struct TranslationRow {
  const char* name;
  std::string text;
  std::string expected;
};

const TranslationRow kTranslations[] = {
    {"OneLine", "Done\n", "Done\r\n"},
    {"EmptyLinesAndNoEnd", "\na\n\nb", "\r\na\r\n\r\nb"},
    // The system's error texts may end in CR LF already.
    {"AlreadyCrLf", "Panic! No space\r\n\n", "Panic! No space\r\r\n\r\n"},
    {"Empty", "", ""},
    // Longer than any message the program prints itself, and longer than
    // the buffer once translated.
    {"Long", support::repeated("0123456789abcdefghi\n", 150),
     support::repeated("0123456789abcdefghi\r\n", 150)},
    {"OnlyLineFeeds", support::repeated("\n", 3000),
     support::repeated("\r\n", 3000)},
    // Exactly as long as the shortest message made on the heap: its last
    // character too must leave.
    {"FirstLengthMadeOnTheHeap", support::repeated("0123456789abcde\n", 128),
     support::repeated("0123456789abcde\r\n", 128)},
};

int print_translations() {
  for (const TranslationRow& row : kTranslations) {
    platform::console_print("%s", row.text.c_str());
  }
  return platform::console_flush() ? 0 : 1;
}

int print_formatted() {
  platform::console_print("%i:%s:%c:%08X:%.3f\n", -42, "name", 'y', 0xBEEFu,
                          1.5);
  return platform::console_flush() ? 0 : 1;
}

int print_in_buffers() {
  const std::string line_a = std::string(1000, 'a') + "\n";  // 1002 out
  const std::string line_b = std::string(100, 'b') + "\n";   // 102 out
  const std::string full = std::string(4094, 'c') + "\n";    // 4096 out
  for (int i = 0; i < 4; ++i) platform::console_print("%s", line_a.c_str());
  if (contract::bytes_delivered() != 0) return 10;
  platform::console_print("%s", line_b.c_str());
  if (contract::bytes_delivered() != 4096) return 11;
  if (!platform::console_flush()) return 12;
  if (contract::bytes_delivered() != 4110) return 13;
  // A message that fills the buffer exactly leaves at once.
  platform::console_print("%s", full.c_str());
  if (contract::bytes_delivered() != 4110 + 4096) return 14;
  if (!platform::console_flush()) return 15;
  if (contract::bytes_delivered() != 4110 + 4096) return 16;
  return 0;
}

int exit_without_flush() {
  platform::console_print("%s %i\n", "left at exit", 3);
  std::exit(3);
}

// The output is lost, and every flush from then on says so. The short
// message is written only at the flush, the long one already in the print.
int lose_output(std::size_t length) {
  const std::string text(length, 'x');
  platform::console_print("%s\n", text.c_str());
  if (platform::console_flush()) return 30;
  if (platform::console_flush()) return 31;
  return 0;
}

int print_from_threads() {
  platform::Handle threads[contract::kPrintingThreads];
  for (int i = 0; i < contract::kPrintingThreads; ++i) {
    threads[i] = platform::CreateThread(contract::print_thread_messages, i);
    if (threads[i] == nullptr) return 20;
  }
  for (platform::Handle thread : threads) {
    if (platform::WaitForSingleObject(thread, platform::INFINITE) !=
        platform::WAIT_OBJECT_0) {
      return 21;
    }
  }
  return platform::console_flush() ? 0 : 22;
}

const std::map<unsigned long, const char*> kFlushSteps = {
    {1, "console_flush returned false"}};

// --- the cases ---

TEST(Console, EveryLineFeedLeavesAsCarriageReturnLineFeed) {
  const contract::ConsoleChild child =
      contract::run_console_child("translations", ConsoleSink::kPipe);
  EXPECT_EQ(contract::describe(child, kFlushSteps), "ok");
  // The rows' output one after the other, each checked on its own.
  std::size_t at = 0;
  for (const TranslationRow& row : kTranslations) {
    EXPECT_EQ(child.output.substr(at, row.expected.size()), row.expected)
        << row.name;
    at += row.expected.size();
  }
  EXPECT_EQ(child.output.size(), at);
}

TEST(Console, FormatsItsArgumentsLikePrintf) {
  const contract::ConsoleChild child =
      contract::run_console_child("format", ConsoleSink::kPipe);
  EXPECT_EQ(contract::describe(child, kFlushSteps), "ok");
  EXPECT_EQ(child.output, "-42:name:y:0000BEEF:1.500\r\n");
}

struct SinkRow {
  const char* name;
  ConsoleSink sink;
};

void PrintTo(const SinkRow& row, std::ostream* out) { *out << row.name; }

class ConsoleBuffered : public ::testing::TestWithParam<SinkRow> {};

TEST_P(ConsoleBuffered, OutputLeavesInWholeBuffersOfFourKibibytes) {
  const contract::ConsoleChild child =
      contract::run_console_child("buffers", GetParam().sink);
  EXPECT_EQ(contract::describe(
                child, {{10, "output arrived before the buffer was full"},
                        {11, "a full buffer was not written as 4096 bytes"},
                        {12, "console_flush returned false"},
                        {13, "console_flush did not write the rest"},
                        {14, "an exactly full buffer was kept back"},
                        {15, "console_flush of nothing returned false"},
                        {16, "console_flush of nothing wrote something"}}),
            "ok");
  const std::string crlf_a = std::string(1000, 'a') + "\r\n";
  EXPECT_EQ(child.output, support::repeated(crlf_a, 4) +
                              std::string(100, 'b') + "\r\n" +
                              std::string(4094, 'c') + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Sinks, ConsoleBuffered,
    ::testing::Values(SinkRow{"Pipe", ConsoleSink::kPipeReadAtExit},
                      SinkRow{"File", ConsoleSink::kFile}),
    support::RowName());

TEST(Console, ExitDeliversTheBufferedOutput) {
  const contract::ConsoleChild child =
      contract::run_console_child("exit", ConsoleSink::kPipe);
  ASSERT_TRUE(child.exited) << child.ended;
  EXPECT_EQ(child.exit_code, 3u);
  EXPECT_EQ(child.output, "left at exit 3\r\n");
}

struct LostRow {
  const char* name;
  const char* body;
};

void PrintTo(const LostRow& row, std::ostream* out) { *out << row.name; }

class ConsoleUnwritable : public ::testing::TestWithParam<LostRow> {};

TEST_P(ConsoleUnwritable, FlushReportsLostOutputAndKeepsReportingIt) {
  const contract::ConsoleChild child =
      contract::run_console_child(GetParam().body, ConsoleSink::kUnwritable);
  EXPECT_EQ(contract::describe(
                child, {{30, "console_flush said all was written"},
                        {31, "a later console_flush said all was written"}}),
            "ok");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ConsoleUnwritable,
    ::testing::Values(LostRow{"Small", "lose-short"},
                      LostRow{"PastTheBuffer", "lose-long"}),
    support::RowName());

class ConsoleThreads : public ::testing::TestWithParam<SinkRow> {};

TEST_P(ConsoleThreads, MessagesFromFourThreadsArriveWholeAndAllOfThem) {
  const contract::ConsoleChild child =
      contract::run_console_child("threads", GetParam().sink);
  EXPECT_EQ(contract::describe(child,
                               {{20, "CreateThread failed"},
                                {21, "a thread could not be waited for"},
                                {22, "console_flush returned false"}}),
            "ok");

  contract::expect_every_message_once(child.output);
}

INSTANTIATE_TEST_SUITE_P(
    Sinks, ConsoleThreads,
    ::testing::Values(SinkRow{"Pipe", ConsoleSink::kPipe},
                      SinkRow{"File", ConsoleSink::kFile}),
    support::RowName());

}  // namespace

namespace contract {

const ConsoleBody kConsoleBodies[] = {
    {"translations", print_translations},
    {"format", print_formatted},
    {"buffers", print_in_buffers},
    {"exit", exit_without_flush},
    {"lose-short", [] { return lose_output(10); }},
    {"lose-long", [] { return lose_output(5000); }},
    {"threads", print_from_threads},
};

const std::size_t kConsoleBodyCount = std::size(kConsoleBodies);

}  // namespace contract
