// Standard output as a text stream: "\n" leaves as "\r\n". On a console
// each message is written before its call returns; to a file or a pipe,
// output gathers in a buffer written when full and on every way out of the
// process: return from main (console_flush), exit() (atexit) and the
// console's control events (Ctrl-C, Ctrl-Break, closing the console).
#include "windows_api.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

constexpr std::size_t kBufferSize = 4096;
constexpr std::size_t kShortMessage = 2048;

enum class Mode : std::uint8_t { kUndecided, kConsole, kBuffered };

// The lock keeps messages whole and guards everything below it. The
// control handler runs on a thread of its own, so it may take it too.
SRWLOCK console_lock = SRWLOCK_INIT;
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

// Every console control event ends the process; what was buffered must
// not end with it. Windows' own handler ends it with STATUS_CONTROL_C_EXIT,
// and so does this one: Wine's ends it with 0, as though the run had
// finished.
BOOL WINAPI end_on_control(DWORD) {
  console_flush();
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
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
  AcquireSRWLockExclusive(&console_lock);
  if (mode == Mode::kUndecided) decide_mode();
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') put('\r');
    put(text[i]);
  }
  if (mode == Mode::kConsole) write_pending();
  ReleaseSRWLockExclusive(&console_lock);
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
  AcquireSRWLockExclusive(&console_lock);
  write_pending();
  const bool all_written = !output_failed;
  ReleaseSRWLockExclusive(&console_lock);
  return all_written;
}

}  // namespace platform
