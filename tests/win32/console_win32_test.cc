// Standard output on Windows, to a pipe and to a file: every "\n" leaves as
// "\r\n", output gathers in a buffer of 4096 bytes written when full, at
// exit and by console_flush, messages from many threads arrive whole,
// output that could not be written is reported, and every console control
// event ends the process with what was buffered. Each case runs in a child:
// this program started again with standard output on the sink, running one
// of the bodies below. (A console's own output is seen from outside, in
// tests/win32/wine_run_test.cc.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "support/scratch_dir.h"
#include "support/tables.h"
#include "windows_api.h"

namespace {

constexpr const char* kChildSwitch = "--child";
constexpr DWORD kChildMilliseconds = 30000;

// --- the children's bodies: each returns its exit code ---------------------

struct TranslationRow {
  const char* name;
  std::string text;
  std::string expected;
};

const TranslationRow kTranslations[] = {
    {"OneLine", "Done\n", "Done\r\n"},
    {"EmptyLinesAndNoEnd", "\na\n\nb", "\r\na\r\n\r\nb"},
    // The system's error texts end in CR LF already.
    {"AlreadyCrLf", "Panic! Disk full.\r\n\n", "Panic! Disk full.\r\r\n\r\n"},
    {"Empty", "", ""},
    // Longer than the buffer once translated, and than any message the
    // program prints itself.
    {"Long", support::repeated("0123456789abcdefghi\n", 150),
     support::repeated("0123456789abcdefghi\r\n", 150)},
};

int print_translations() {
  for (const TranslationRow& row : kTranslations) {
    platform::console_print("%s", row.text.c_str());
  }
  return platform::console_flush() ? 0 : 1;
}

// With output to a pipe, the child's copy of its read end, which nobody
// reads from before the child has exited.
HANDLE unread_pipe = nullptr;

// Bytes the output file or pipe has received so far.
long long delivered() {
  if (unread_pipe != nullptr) {
    DWORD waiting = 0;
    if (!::PeekNamedPipe(unread_pipe, nullptr, 0, nullptr, &waiting,
                         nullptr)) {
      return -1;
    }
    return waiting;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(::GetStdHandle(STD_OUTPUT_HANDLE), &size)) return -1;
  return size.QuadPart;
}

int print_in_buffers() {
  const std::string line_a = std::string(1000, 'a') + "\n";  // 1002 out
  const std::string line_b = std::string(100, 'b') + "\n";   // 102 out
  const std::string full = std::string(4094, 'c') + "\n";    // 4096 out
  for (int i = 0; i < 4; ++i) platform::console_print("%s", line_a.c_str());
  if (delivered() != 0) return 10;
  platform::console_print("%s", line_b.c_str());
  if (delivered() != 4096) return 11;
  if (!platform::console_flush()) return 12;
  if (delivered() != 4110) return 13;
  // A message that fills the buffer exactly leaves at once.
  platform::console_print("%s", full.c_str());
  if (delivered() != 4110 + 4096) return 14;
  if (!platform::console_flush()) return 15;
  if (delivered() != 4110 + 4096) return 16;
  return 0;
}

int exit_without_flush() {
  platform::console_print("%s %i\n", "left at exit", 3);
  std::exit(3);
}

constexpr int kThreads = 4;
constexpr int kMessagesPerThread = 300;
constexpr std::size_t kMessageLength = 50;

int print_many(int thread) {
  const std::string message(kMessageLength, static_cast<char>('a' + thread));
  for (int i = 0; i < kMessagesPerThread; ++i) {
    platform::console_print("%s\n", message.c_str());
  }
  return 0;
}

int print_from_threads() {
  platform::Handle threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    threads[i] = platform::CreateThread(print_many, i);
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

// Standard output is a pipe nobody reads: the output is lost, and every
// flush from then on says so. The first case writes only at the flush,
// the second already in the print.
int lose_output(std::size_t length) {
  const std::string text(length, 'x');
  platform::console_print("%s\n", text.c_str());
  if (platform::console_flush()) return 30;
  if (platform::console_flush()) return 31;
  return 0;
}
int lose_short_output() { return lose_output(10); }
int lose_long_output() { return lose_output(5000); }

// Runs the system's own dispatch of a console control event, as Windows
// does when one comes: a new thread at kernelbase's CtrlRoutine, which
// calls the handlers in turn. (Wine passes only Ctrl-C in from outside, as
// SIGINT.) The handler must end the process before the dispatch returns.
int raise_control_event(DWORD event) {
  platform::console_print("%s\n", "before the event");
  const FARPROC found =
      ::GetProcAddress(::GetModuleHandleA("kernelbase.dll"), "CtrlRoutine");
  if (found == nullptr) return 41;
  const auto dispatch = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(found));
  const HANDLE thread = ::CreateThread(
      nullptr, 0, dispatch,
      reinterpret_cast<void*>(static_cast<DWORD_PTR>(event)), 0, nullptr);
  if (thread == nullptr) return 42;
  ::WaitForSingleObject(thread, kChildMilliseconds);
  return 40;
}

const std::map<std::string, int (*)()> kBodies = {
    {"translations", print_translations},
    {"buffers", print_in_buffers},
    {"exit", exit_without_flush},
    {"threads", print_from_threads},
    {"lose-short", lose_short_output},
    {"lose-long", lose_long_output},
    {"ctrl-c", [] { return raise_control_event(CTRL_C_EVENT); }},
    {"ctrl-break", [] { return raise_control_event(CTRL_BREAK_EVENT); }},
    {"close", [] { return raise_control_event(CTRL_CLOSE_EVENT); }},
    {"logoff", [] { return raise_control_event(CTRL_LOGOFF_EVENT); }},
    {"shutdown", [] { return raise_control_event(CTRL_SHUTDOWN_EVENT); }},
};

// --- the parent's side ------------------------------------------------------

// kPipeReadAtExit: a pipe read only once the child has exited, whose read
// end the child gets too, to see what has reached the pipe.
enum class Sink { kPipe, kFile, kPipeWithoutReader, kPipeReadAtExit };

struct ChildResult {
  std::string output;
  DWORD exit_code = 0xFFFFFFFFu;
};

// Reads the pipe to its end (the child's, once it has exited).
std::string read_to_end(HANDLE pipe) {
  std::string output;
  char buffer[8192];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    output.append(buffer, got);
  }
  return output;
}

// Runs body in a child with standard output on sink; fails the calling
// test if it cannot.
ChildResult run_child(const char* body, Sink sink) {
  ChildResult result;
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE reader = nullptr;
  HANDLE child_out = nullptr;
  std::string dir;
  std::string file;
  if (sink == Sink::kFile) {
    dir = support::make_scratch_dir("console");
    if (dir.empty()) return result;
    file = dir + "/output";
    child_out = ::CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (child_out == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "output file: error " << ::GetLastError();
      return result;
    }
  } else {
    // Room for everything a body writes, so that no write waits on it.
    if (!::CreatePipe(&reader, &child_out, &inherited, 65536)) {
      ADD_FAILURE() << "pipe: error " << ::GetLastError();
      return result;
    }
    if (sink != Sink::kPipeReadAtExit) {
      ::SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    }
    if (sink == Sink::kPipeWithoutReader) {
      ::CloseHandle(reader);
      reader = nullptr;
    }
  }

  char self[MAX_PATH];
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command =
      std::string("\"") + self + "\" " + kChildSwitch + " " + body;
  if (sink == Sink::kPipeReadAtExit) {
    command += " " + std::to_string(reinterpret_cast<std::uintptr_t>(reader));
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = child_out;
  PROCESS_INFORMATION process{};
  const BOOL started =
      ::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                       nullptr, nullptr, &startup, &process);
  ::CloseHandle(child_out);
  if (!started) {
    ADD_FAILURE() << "starting " << command << ": error " << ::GetLastError();
    if (reader != nullptr) ::CloseHandle(reader);
    return result;
  }
  // The pipe ends when the child has exited, so reading it first cannot
  // keep the child waiting on a full pipe.
  if (reader != nullptr && sink != Sink::kPipeReadAtExit) {
    result.output = read_to_end(reader);
  }
  if (::WaitForSingleObject(process.hProcess, kChildMilliseconds) !=
      win32::kWaitObject0) {
    ADD_FAILURE() << "child " << body << " still running after "
                  << kChildMilliseconds << " ms";
    ::TerminateProcess(process.hProcess, 99);
    ::WaitForSingleObject(process.hProcess, kChildMilliseconds);
  }
  ::GetExitCodeProcess(process.hProcess, &result.exit_code);
  if (sink == Sink::kPipeReadAtExit) result.output = read_to_end(reader);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  if (reader != nullptr) ::CloseHandle(reader);
  if (sink == Sink::kFile) {
    const HANDLE written =
        ::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    if (written != INVALID_HANDLE_VALUE) {
      result.output = read_to_end(written);
      ::CloseHandle(written);
    }
    support::remove_tree(dir);
  }
  return result;
}

// "ok", or what the exit code says went wrong.
std::string describe(DWORD exit_code,
                     const std::map<DWORD, const char*>& steps) {
  if (exit_code == 0) return "ok";
  const auto step = steps.find(exit_code);
  return "exit " + std::to_string(exit_code) + ": " +
         (step == steps.end() ? "unknown step" : step->second);
}

TEST(Win32Console, EveryLineFeedLeavesAsCarriageReturnLineFeed) {
  const ChildResult child = run_child("translations", Sink::kPipe);
  EXPECT_EQ(describe(child.exit_code, {{1, "console_flush returned false"}}),
            "ok");
  // The rows' output one after the other, each checked on its own.
  std::size_t at = 0;
  for (const TranslationRow& row : kTranslations) {
    EXPECT_EQ(child.output.substr(at, row.expected.size()), row.expected)
        << row.name;
    at += row.expected.size();
  }
  EXPECT_EQ(child.output.size(), at);
}

struct SinkRow {
  const char* name;
  Sink sink;
};

class Win32Buffers : public ::testing::TestWithParam<SinkRow> {};

TEST_P(Win32Buffers, OutputLeavesInWholeBuffersOfFourKibibytes) {
  const ChildResult child = run_child("buffers", GetParam().sink);
  EXPECT_EQ(describe(child.exit_code,
                     {{10, "output arrived before the buffer was full"},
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
    Sinks, Win32Buffers,
    ::testing::Values(SinkRow{"File", Sink::kFile},
                      SinkRow{"Pipe", Sink::kPipeReadAtExit}),
    support::RowName());

TEST(Win32Console, ExitDeliversTheBufferedOutput) {
  const ChildResult child = run_child("exit", Sink::kPipe);
  EXPECT_EQ(child.exit_code, 3u);
  EXPECT_EQ(child.output, "left at exit 3\r\n");
}

TEST(Win32Console, MessagesFromFourThreadsArriveWholeAndAllOfThem) {
  const ChildResult child = run_child("threads", Sink::kPipe);
  EXPECT_EQ(describe(child.exit_code, {{20, "CreateThread failed"},
                                       {21, "a thread could not be waited for"},
                                       {22, "console_flush returned false"}}),
            "ok");
  int counts[kThreads] = {};
  std::size_t at = 0;
  int broken = 0;
  while (at < child.output.size()) {
    const std::size_t end = child.output.find("\r\n", at);
    const std::string line = child.output.substr(
        at, end == std::string::npos ? std::string::npos : end - at);
    const int thread = line.empty() ? -1 : line[0] - 'a';
    if (end == std::string::npos || thread < 0 || thread >= kThreads ||
        line != std::string(kMessageLength, line[0])) {
      if (broken++ == 0) ADD_FAILURE() << "broken message \"" << line << "\"";
    } else {
      counts[thread] += 1;
    }
    at = end == std::string::npos ? child.output.size() : end + 2;
  }
  EXPECT_EQ(broken, 0);
  for (int thread = 0; thread < kThreads; ++thread) {
    EXPECT_EQ(counts[thread], kMessagesPerThread) << "thread " << thread;
  }
}

struct LostRow {
  const char* name;
  const char* body;
};

class Win32LostOutput : public ::testing::TestWithParam<LostRow> {};

TEST_P(Win32LostOutput, FlushReportsLostOutputAndKeepsReportingIt) {
  const ChildResult child =
      run_child(GetParam().body, Sink::kPipeWithoutReader);
  EXPECT_EQ(describe(child.exit_code,
                     {{30, "console_flush said all was written"},
                      {31, "a later console_flush said all was written"}}),
            "ok");
}

INSTANTIATE_TEST_SUITE_P(Sizes, Win32LostOutput,
                         ::testing::Values(LostRow{"Short", "lose-short"},
                                           LostRow{"Long", "lose-long"}),
                         support::RowName());

struct ControlRow {
  const char* name;
  const char* body;
  Sink sink;
};

class Win32ControlEvent : public ::testing::TestWithParam<ControlRow> {};

// Ctrl-C, Ctrl-Break, closing the console, logging off and shutting down
// each end the program as interrupted, not as a finished run, and what it
// had buffered is there.
TEST_P(Win32ControlEvent, EndsTheProcessWithTheBufferedOutput) {
  const ChildResult child = run_child(GetParam().body, GetParam().sink);
  EXPECT_EQ(child.exit_code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT))
      << describe(child.exit_code,
                  {{40, "the handlers let the event pass"},
                   {41, "the system has no CtrlRoutine"},
                   {42, "no thread for the dispatch"}});
  EXPECT_EQ(child.output, "before the event\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Events, Win32ControlEvent,
    ::testing::Values(ControlRow{"CtrlC", "ctrl-c", Sink::kPipe},
                      ControlRow{"CtrlBreak", "ctrl-break", Sink::kPipe},
                      ControlRow{"CtrlBreakToAFile", "ctrl-break", Sink::kFile},
                      ControlRow{"Close", "close", Sink::kPipe},
                      ControlRow{"Logoff", "logoff", Sink::kFile},
                      ControlRow{"Shutdown", "shutdown", Sink::kPipe}),
    support::RowName());

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kChildSwitch) == 0) {
    unread_pipe = reinterpret_cast<HANDLE>(
        static_cast<std::uintptr_t>(std::strtoull(argv[3], nullptr, 10)));
    argc = 3;
  }
  if (argc == 3 && std::strcmp(argv[1], kChildSwitch) == 0) {
    const auto body = kBodies.find(argv[2]);
    if (body == kBodies.end()) return 127;
    platform::start();  // as the program's main does
    return body->second();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
