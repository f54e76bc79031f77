// What the process needs before its first operation, set up once by main:
// the end of the process by exit() or by a console control event must not
// lose output.
#include "windows_api.h"

#include "system_calls.h"

#include <cstdlib>

namespace platform {
namespace {

// How long the end by a control event gives the last write.
constexpr DWORD kFinalWriteMs = 1000;

DWORD WINAPI write_what_is_buffered(void*) {
  console_flush();
  return 0;
}

// Every console control event ends the process at once, with
// STATUS_CONTROL_C_EXIT as Windows' own handler does (Wine's ends it with
// 0, as though the run had finished), and what was buffered goes first if
// the output takes it. A reader that has stopped reading must not keep
// the process alive: another thread may hold the lock while its write
// waits on a full pipe, and so may this write. So the write runs on a
// thread of its own, given kFinalWriteMs; TerminateProcess then ends every
// thread wherever it waits, and runs neither the atexit flush nor the
// DLLs' exit code, which could wait on the same lock. The scratch files go
// as their handles close.
BOOL WINAPI end_on_control(DWORD) {
  const HANDLE writer = system_calls.CreateThread(
      nullptr, 0, write_what_is_buffered, nullptr, 0, nullptr);
  if (writer != nullptr) {
    system_calls.WaitForSingleObject(writer, kFinalWriteMs);
  }
  system_calls.TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

void flush_at_exit() { console_flush(); }

}  // namespace

void start() {
  std::atexit(flush_at_exit);
  system_calls.SetConsoleCtrlHandler(end_on_control, TRUE);
}

}  // namespace platform
