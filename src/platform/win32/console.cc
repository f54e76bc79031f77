// Standard output as a text stream (text_stream.h): "\n" leaves as "\r\n".
// On a console each message is written before its call returns; to a file
// or a pipe, output gathers in a buffer written when full and on every way
// out of the process: return from main (console_flush), exit() and the
// console's control events (Ctrl-C, Ctrl-Break, closing the console), for
// which start() sets the process up.
#include "windows_api.h"

#include "system_calls.h"

#include "lock.h"
#include "text_stream.h"

#include <cstdint>
#include <cstdlib>

namespace platform {
namespace {

// How long the end by a control event gives the last write.
constexpr DWORD kFinalWriteMs = 1000;

enum class Mode : std::uint8_t { kUndecided, kConsole, kBuffered };

// The lock keeps messages whole and guards everything below it.
Lock console_lock;
Mode mode = Mode::kUndecided;
OutputBuffer buffer;
bool output_failed = false;

// With console_lock held.
void write_buffer(OutputBuffer* out, void*) {
  const HANDLE handle = system_calls.GetStdHandle(STD_OUTPUT_HANDLE);
  while (out->written < out->length) {
    DWORD written = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !system_calls.WriteFile(handle, out->bytes + out->written,
                                static_cast<DWORD>(out->length - out->written),
                                &written, nullptr) ||
        written == 0) {
      output_failed = true;
      break;
    }
    out->written += written;
  }
  out->length = 0;
  out->written = 0;
}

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

void emit_output(const char* data, std::size_t length) {
  lock_take(&console_lock);
  if (mode == Mode::kUndecided) {
    const HANDLE out = system_calls.GetStdHandle(STD_OUTPUT_HANDLE);
    mode = system_calls.GetFileType(out) == FILE_TYPE_CHAR ? Mode::kConsole
                                                           : Mode::kBuffered;
  }
  buffer_output(&buffer, data, length, write_buffer, nullptr);
  if (mode == Mode::kConsole) write_buffer(&buffer, nullptr);
  lock_give(&console_lock);
}

void start() {
  std::atexit(flush_at_exit);
  system_calls.SetConsoleCtrlHandler(end_on_control, TRUE);
}

bool console_flush() {
  lock_take(&console_lock);
  write_buffer(&buffer, nullptr);
  const bool all_written = !output_failed;
  lock_give(&console_lock);
  return all_written;
}

}  // namespace platform
