// Standard output as a text stream: "\n" leaves as "\r\n". On a console
// each message is written before its call returns; to a file or a pipe,
// output gathers in a buffer written when full and on every way out of the
// process: return from main (console_flush), exit() (atexit) and the
// console's control events (Ctrl-C, Ctrl-Break, closing the console).
#include "lock.h"
#include "windows_api.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

constexpr std::size_t kBufferSize = 4096;
constexpr std::size_t kShortMessage = 2048;
// How long the end by a control event gives the last write.
constexpr DWORD kFinalWriteMs = 1000;

enum class Mode : std::uint8_t { kUndecided, kConsole, kBuffered };

// The lock keeps messages whole and guards everything below it.
Lock console_lock;
Mode mode = Mode::kUndecided;
char pending[kBufferSize];
std::size_t pending_length = 0;
bool output_failed = false;

// With console_lock held.
void write_pending() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const char* data = pending;
  std::size_t rest = pending_length;
  pending_length = 0;
  while (rest > 0) {
    DWORD written = 0;
    if (out == nullptr || out == INVALID_HANDLE_VALUE ||
        !::WriteFile(out, data, static_cast<DWORD>(rest), &written,
                     nullptr) ||
        written == 0) {
      output_failed = true;
      return;
    }
    data += written;
    rest -= written;
  }
}

// With console_lock held.
void put(char byte) {
  pending[pending_length++] = byte;
  if (pending_length == kBufferSize) write_pending();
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
  const HANDLE writer = ::CreateThread(nullptr, 0, write_what_is_buffered,
                                       nullptr, 0, nullptr);
  if (writer != nullptr) ::WaitForSingleObject(writer, kFinalWriteMs);
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

void flush_at_exit() { console_flush(); }

// With console_lock held, before the first output.
void decide_mode() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  mode = ::GetFileType(out) == FILE_TYPE_CHAR ? Mode::kConsole
                                              : Mode::kBuffered;
  std::atexit(flush_at_exit);
  ::SetConsoleCtrlHandler(end_on_control, TRUE);
}

void emit(const char* text, std::size_t length) {
  lock_take(&console_lock);
  if (mode == Mode::kUndecided) decide_mode();
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') put('\r');
    put(text[i]);
  }
  if (mode == Mode::kConsole) write_pending();
  lock_give(&console_lock);
}

}  // namespace

void console_print(const char* format, ...) {
  char short_text[kShortMessage];
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int needed =
      std::vsnprintf(short_text, sizeof short_text, format, arguments);
  va_end(arguments);
  if (needed < 0) {
    va_end(again);
    return;
  }
  const auto length = static_cast<std::size_t>(needed);
  char* text = short_text;
  if (length >= kShortMessage) {
    // Long messages are rare (none of the program's own); heap them.
    text = static_cast<char*>(std::malloc(length + 1));
    if (text == nullptr) {
      va_end(again);
      return;
    }
    std::vsnprintf(text, length + 1, format, again);
  }
  va_end(again);
  emit(text, length);
  if (text != short_text) std::free(text);
}

bool console_flush() {
  lock_take(&console_lock);
  write_pending();
  const bool all_written = !output_failed;
  lock_give(&console_lock);
  return all_written;
}

}  // namespace platform
