// The Windows console as a window shows it, seen through stand-ins for the
// console's calls (Wine draws no console without a display; what a
// terminal receives from one is tests/win32/wine_console_test.cc's): text
// reaches a console as wide text, in the letters the ANSI code page means,
// every character whole, however the console takes it; and at the end a
// console of the process's own asks for Enter and waits for a line end,
// while a shared one, or input elsewhere, neither asks nor reads. Each case
// runs in a child (contract/console_children.h), whose output is a pipe.
#include "windows_api.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "contract/console_children.h"
#include "support/system_call_faults.h"
#include "support/tables.h"

namespace {

using contract::ConsoleSink;
using platform::SystemCalls;

// --- stand-ins, in the child ---

// What the console was given, one entry a call, and what happened in
// order ("flush", "write", "read").
std::vector<std::wstring> console_writes;
std::string events;
// At most this many units a write takes (0: all).
DWORD units_taken = 0;
// The process's console is shared with this many.
DWORD processes_attached = 1;
bool input_is_console = true;
// What each read of the console gives, in turn; an empty one is a read cut
// short by Ctrl-C, kNothingMore one that succeeds with nothing read.
const std::wstring kNothingMore = L"(nothing more)";
std::vector<std::wstring> typed;
std::size_t reads = 0;

BOOL WINAPI console_mode(HANDLE handle, LPDWORD mode) {
  *mode = 0;
  return handle == ::GetStdHandle(STD_OUTPUT_HANDLE) || input_is_console;
}

BOOL WINAPI write_console(HANDLE, const VOID* text, DWORD length,
                          LPDWORD written, LPVOID) {
  const DWORD taken =
      units_taken != 0 && units_taken < length ? units_taken : length;
  console_writes.emplace_back(static_cast<const wchar_t*>(text), taken);
  events += "write ";
  *written = taken;
  return TRUE;
}

DWORD WINAPI process_list(LPDWORD processes, DWORD capacity) {
  for (DWORD i = 0; i < capacity && i < processes_attached; ++i) {
    processes[i] = 100 + i;
  }
  return processes_attached;
}

BOOL WINAPI flush_input(HANDLE) {
  events += "flush ";
  return TRUE;
}

BOOL WINAPI read_console(HANDLE, LPVOID text, DWORD capacity, LPDWORD count,
                         LPVOID) {
  events += "read ";
  if (reads >= typed.size()) {
    ::SetLastError(ERROR_BROKEN_PIPE);
    return FALSE;
  }
  const std::wstring& line = typed[reads++];
  if (line == kNothingMore) {
    *count = 0;
    return TRUE;
  }
  if (line.empty()) {
    ::SetLastError(ERROR_OPERATION_ABORTED);
    *count = 0;
    return FALSE;
  }
  *count = static_cast<DWORD>(line.size() < capacity ? line.size() : capacity);
  line.copy(static_cast<wchar_t*>(text), *count);
  return TRUE;
}

void stand_in_for_the_console() {
  support::replace_call(&SystemCalls::GetConsoleMode, console_mode);
  support::replace_call(&SystemCalls::WriteConsoleW, write_console);
  support::replace_call(&SystemCalls::GetConsoleProcessList, process_list);
  support::replace_call(&SystemCalls::FlushConsoleInputBuffer, flush_input);
  support::replace_call(&SystemCalls::ReadConsoleW, read_console);
}

std::wstring all_written() {
  std::wstring all;
  for (const std::wstring& piece : console_writes) all += piece;
  return all;
}

// --- the children's bodies: each returns its exit code ---

// Windows' French text as FormatMessageA gives it, in code page 1252
// (Wine's ANSI code page for English and French alike), and a message
// longer than a piece of the conversion, in many lines.
const char kDenied[] = "Panic! Acc\xE8s refus\xE9.\r\n";
const wchar_t kDeniedWide[] = L"Panic! Acc\u00E8s refus\u00E9.\r\r\n";

std::string long_message() {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "ligne \xE9" + std::to_string(i) + "\n";
  return text;
}

int write_wide_text() {
  stand_in_for_the_console();
  platform::console_print("%s", kDenied);
  if (console_writes.size() != 1) return 10;
  if (console_writes[0] != kDeniedWide) return 11;
  console_writes.clear();
  const std::string text = long_message();
  platform::console_print("%s", text.c_str());
  std::wstring expected;
  for (const char c : text) {
    if (c == '\n') expected += L'\r';
    expected += c == '\xE9' ? L'\u00E9' : static_cast<wchar_t>(c);
  }
  if (all_written() != expected) return 12;
  if (console_writes.size() < 2) return 13;
  for (std::size_t i = 0; i + 1 < console_writes.size(); ++i) {
    if (console_writes[i].back() != L'\n') return 14;
  }
  return platform::console_flush() ? 0 : 15;
}

int write_in_parts() {
  stand_in_for_the_console();
  units_taken = 3;
  platform::console_print("%s", kDenied);
  if (all_written() != kDeniedWide) return 20;
  return platform::console_flush() ? 0 : 21;
}

int lose_console_output() {
  stand_in_for_the_console();
  support::fail_call(&SystemCalls::WriteConsoleW, 1, ERROR_INVALID_HANDLE);
  platform::console_print("%s", kDenied);
  if (platform::console_flush()) return 30;
  platform::console_print("%s", "later\n");
  if (all_written() != L"later\r\n") return 31;
  return platform::console_flush() ? 32 : 0;
}

// Should a piece not convert, its bytes go as they are, where the
// stand-in's pipe gets them.
int convert_nothing() {
  stand_in_for_the_console();
  support::fail_call(&SystemCalls::MultiByteToWideChar, 1,
                     ERROR_INVALID_PARAMETER, true);
  platform::console_print("%s", kDenied);
  if (!console_writes.empty()) return 40;
  return platform::console_flush() ? 0 : 41;
}

int pause_alone() {
  stand_in_for_the_console();
  typed = {L"ab", L"", L"c\r\n", L"never read\r\n"};
  platform::console_pause_if_alone();
  if (all_written() != L"Press Enter to close this window.\r\n") return 50;
  if (events != "flush write read read read ") return 51;
  return 0;
}

int pause_input_ended() {
  stand_in_for_the_console();
  typed = {L"ab"};
  platform::console_pause_if_alone();
  return events == "flush write read read " ? 0 : 60;
}

// A read that succeeds with nothing, Ctrl-C aside, is input that has
// ended: read again, it would only give nothing again.
int pause_nothing_more() {
  stand_in_for_the_console();
  typed = {L"ab", kNothingMore, L"\r\n"};
  platform::console_pause_if_alone();
  return events == "flush write read read " ? 0 : 65;
}

int pause_shared() {
  stand_in_for_the_console();
  processes_attached = 2;
  typed = {L"\r\n"};
  platform::console_pause_if_alone();
  return events.empty() ? 0 : 70;
}

int pause_input_elsewhere() {
  stand_in_for_the_console();
  input_is_console = false;
  typed = {L"\r\n"};
  platform::console_pause_if_alone();
  return events.empty() ? 0 : 80;
}

// --- the cases ---

const std::map<unsigned long, const char*> kTextSteps = {
    {10, "the French text was not one write"},
    {11, "the French text did not reach the console in its letters"},
    {12, "the long message did not arrive whole, in order"},
    {13, "the long message was not written in pieces"},
    {14, "a piece ended inside a line"},
    {15, "console_flush returned false"},
    {20, "a write taken in parts was not written on"},
    {21, "console_flush returned false"},
    {30, "console_flush said a failed write was written"},
    {31, "the next message did not reach the console"},
    {32, "console_flush forgot the failed write"},
    {40, "text that did not convert went to the console as wide text"},
    {41, "console_flush returned false"}};

struct TextRow {
  const char* name;
  const char* body;
  std::string output;  // what reached the pipe
};

void PrintTo(const TextRow& row, std::ostream* out) { *out << row.name; }

class Win32ConsoleText : public ::testing::TestWithParam<TextRow> {};

TEST_P(Win32ConsoleText, ReachesTheConsoleAsWideText) {
  const contract::ConsoleChild child =
      contract::run_console_child(GetParam().body, ConsoleSink::kPipe);
  EXPECT_EQ(contract::describe(child, kTextSteps), "ok");
  EXPECT_EQ(child.output, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, Win32ConsoleText,
    ::testing::Values(
        TextRow{"InTheUsersLetters", "wide", ""},
        TextRow{"TakenInParts", "parts", ""},
        TextRow{"Lost", "lost", ""},
        TextRow{"NotConverted", "not-converted",
                "Panic! Acc\xE8s refus\xE9.\r\r\n"}),
    support::RowName());

struct PauseRow {
  const char* name;
  const char* body;
};

void PrintTo(const PauseRow& row, std::ostream* out) { *out << row.name; }

class Win32ConsolePause : public ::testing::TestWithParam<PauseRow> {};

TEST_P(Win32ConsolePause, AsksOnlyInAConsoleOfItsOwn) {
  const contract::ConsoleChild child =
      contract::run_console_child(GetParam().body, ConsoleSink::kPipe);
  EXPECT_EQ(contract::describe(
                child, {{50, "the line asking for Enter was not written"},
                        {51, "not: input flushed, line written, read to the "
                             "line end, again after Ctrl-C"},
                        {60, "the wait did not end with the input"},
                        {65, "the wait went on after a read gave nothing"},
                        {70, "a shared console was asked or read"},
                        {80, "input elsewhere was asked or read"}}),
            "ok");
  EXPECT_EQ(child.output, "");
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, Win32ConsolePause,
    ::testing::Values(PauseRow{"Alone", "pause-alone"},
                      PauseRow{"AloneUntilTheInputEnds", "pause-input-ended"},
                      PauseRow{"AloneUntilAReadGivesNothing",
                               "pause-nothing-more"},
                      PauseRow{"Shared", "pause-shared"},
                      PauseRow{"InputElsewhere", "pause-input-elsewhere"}),
    support::RowName());

}  // namespace

namespace contract {

const ConsoleBody kConsoleBodies[] = {
    {"wide", write_wide_text},
    {"parts", write_in_parts},
    {"lost", lose_console_output},
    {"not-converted", convert_nothing},
    {"pause-alone", pause_alone},
    {"pause-input-ended", pause_input_ended},
    {"pause-nothing-more", pause_nothing_more},
    {"pause-shared", pause_shared},
    {"pause-input-elsewhere", pause_input_elsewhere},
};

const std::size_t kConsoleBodyCount = std::size(kConsoleBodies);

}  // namespace contract
