// The end of a run in a console window of its own. Explorer (or the Run
// box, or "start") gives a console program a new console, whose window
// closes the moment the program ends: the report would be gone before it
// could be read. A shell, a batch file or another program that started it
// in their own console keep it, so only the console made for this process
// alone is held open.
#include "windows_api.h"

#include "system_calls.h"

namespace platform {
namespace {

constexpr const char* kPressEnter = "Press Enter to close this window.";

// Room for a line read at once; a longer one comes in several reads.
constexpr DWORD kTypedRoom = 64;

// True when this process is alone in its console and both standard input
// and output are that console.
bool alone_in_its_console() {
  DWORD console_mode = 0;
  DWORD attached[2];
  return system_calls.GetConsoleMode(
             system_calls.GetStdHandle(STD_INPUT_HANDLE), &console_mode) &&
         system_calls.GetConsoleMode(
             system_calls.GetStdHandle(STD_OUTPUT_HANDLE), &console_mode) &&
         system_calls.GetConsoleProcessList(attached, 2) == 1;
}

// Reads the console until a line end, or until it cannot be read or gives
// nothing more. A read that Ctrl-C cuts short (ERROR_OPERATION_ABORTED,
// with or without a failure) is read again: the control handler is ending
// the process meanwhile (console.cc), which must not be raced to the exit
// with the run's own status.
void wait_for_enter(HANDLE input) {
  for (;;) {
    wchar_t typed[kTypedRoom];
    DWORD count = 0;
    ::SetLastError(NO_ERROR);
    if (!system_calls.ReadConsoleW(input, typed, kTypedRoom, &count,
                                   nullptr) ||
        count == 0) {
      if (::GetLastError() == ERROR_OPERATION_ABORTED) continue;
      return;
    }
    for (DWORD i = 0; i < count; ++i) {
      if (typed[i] == L'\r' || typed[i] == L'\n') return;
    }
  }
}

}  // namespace

void console_pause_if_alone() {
  if (!alone_in_its_console()) return;
  const HANDLE input = system_calls.GetStdHandle(STD_INPUT_HANDLE);
  // An Enter pressed during the run must not close the window unread.
  system_calls.FlushConsoleInputBuffer(input);
  console_print("%s\n", kPressEnter);
  wait_for_enter(input);
}

}  // namespace platform
