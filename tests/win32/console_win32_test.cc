// The Windows console's own ways, beyond the contract every platform keeps
// (contract/console_contract_test.cc): every console control event, Ctrl-C,
// Ctrl-Break, closing the console, logging off and shutting down, ends the
// process as interrupted, not as a finished run, with what it had buffered.
// Each case runs in a child (contract/console_children.h). (A console's own
// output is seen from outside, in tests/win32/wine_run_test.cc.)
#include "windows_api.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>

#include "contract/console_children.h"
#include "support/tables.h"

namespace {

using contract::ConsoleSink;

constexpr DWORD kDispatchMilliseconds = 30000;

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
  ::WaitForSingleObject(thread, kDispatchMilliseconds);
  return 40;
}

struct ControlRow {
  const char* name;
  const char* body;
  ConsoleSink sink;
};

void PrintTo(const ControlRow& row, std::ostream* out) { *out << row.name; }

class Win32ControlEvent : public ::testing::TestWithParam<ControlRow> {};

TEST_P(Win32ControlEvent, EndsTheProcessWithTheBufferedOutput) {
  const contract::ConsoleChild child =
      contract::run_console_child(GetParam().body, GetParam().sink);
  EXPECT_EQ(child.exit_code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT))
      << contract::describe(child, {{40, "the handlers let the event pass"},
                                    {41, "the system has no CtrlRoutine"},
                                    {42, "no thread for the dispatch"}});
  EXPECT_EQ(child.output, "before the event\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Events, Win32ControlEvent,
    ::testing::Values(
        ControlRow{"CtrlC", "ctrl-c", ConsoleSink::kPipe},
        ControlRow{"CtrlBreak", "ctrl-break", ConsoleSink::kPipe},
        ControlRow{"CtrlBreakToAFile", "ctrl-break", ConsoleSink::kFile},
        ControlRow{"Close", "close", ConsoleSink::kPipe},
        ControlRow{"Logoff", "logoff", ConsoleSink::kFile},
        ControlRow{"Shutdown", "shutdown", ConsoleSink::kPipe}),
    support::RowName());

}  // namespace

namespace contract {

const ConsoleBody kConsoleBodies[] = {
    {"ctrl-c", [] { return raise_control_event(CTRL_C_EVENT); }},
    {"ctrl-break", [] { return raise_control_event(CTRL_BREAK_EVENT); }},
    {"close", [] { return raise_control_event(CTRL_CLOSE_EVENT); }},
    {"logoff", [] { return raise_control_event(CTRL_LOGOFF_EVENT); }},
    {"shutdown", [] { return raise_control_event(CTRL_SHUTDOWN_EVENT); }},
};

const std::size_t kConsoleBodyCount = std::size(kConsoleBodies);

}  // namespace contract
