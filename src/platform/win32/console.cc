// Standard output as a text stream (text_stream.h): "\n" leaves as "\r\n".
// On a console each message is written before its call returns, as wide
// text; to another character device (NUL) as its bytes; to a file or a
// pipe, output gathers in a buffer written when full and on every way out
// of the process: return from main (console_flush), exit() and the
// console's control events (Ctrl-C, Ctrl-Break, closing the console), for
// which start() sets the process up (start.cc). A console made for the
// program alone is held open at the end until Enter is pressed.
//
// The texts are 8-bit ones in the ANSI code page: the program's own are
// ASCII, Windows' own (FormatMessageA) are in the user's language. A
// console would show bytes in its output code page, which is another (the
// OEM one: 850 where the ANSI one is 1252), and so other letters; the wide
// text shows the letters the texts mean. A file or a pipe gets the bytes
// as they are, in the ANSI code page, as Notepad reads them.
#include "windows_api.h"

#include "system_calls.h"

#include "lock.h"
#include "text_stream.h"

#include <cstdint>

namespace platform {
namespace {

// How long a piece of a message may be: its wide text, which has no more
// units than it has bytes, lies on the stack.
constexpr std::size_t kPieceBytes = 2048;

enum class Mode : std::uint8_t { kUndecided, kConsole, kDevice, kBuffered };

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

// With console_lock held: all of the wide text; false, with
// output_failed, where the console took not all of it.
bool write_wide(HANDLE console, const wchar_t* text, DWORD length) {
  while (length > 0) {
    DWORD written = 0;
    if (!system_calls.WriteConsoleW(console, text, length, &written,
                                    nullptr) ||
        written == 0) {
      output_failed = true;
      return false;
    }
    text += written;
    length -= written;
  }
  return true;
}

// The length of the next piece of a message: all of it if it is short,
// otherwise up to its last line end within kPieceBytes. A line feed is
// never part of another character in an ANSI code page, double-byte ones
// included, so a piece never ends inside a character; only a line longer
// than kPieceBytes, which the program never prints, is cut anywhere.
std::size_t piece_length(const char* data, std::size_t length) {
  if (length <= kPieceBytes) return length;
  for (std::size_t end = kPieceBytes; end > 0; --end) {
    if (data[end - 1] == '\n') return end;
  }
  return kPieceBytes;
}

// With console_lock held: a message to the console as wide text, converted
// from the ANSI code page. Should a piece not convert, its bytes go as
// they are, as before there was a conversion: letters wrong, text there.
void write_to_console(const char* data, std::size_t length) {
  const HANDLE console = system_calls.GetStdHandle(STD_OUTPUT_HANDLE);
  while (length > 0) {
    const std::size_t piece = piece_length(data, length);
    wchar_t wide[kPieceBytes];
    const int units = system_calls.MultiByteToWideChar(
        CP_ACP, 0, data, static_cast<int>(piece), wide, kPieceBytes);
    if (units > 0) {
      if (!write_wide(console, wide, static_cast<DWORD>(units))) return;
    } else {
      buffer_output(&buffer, data, piece, write_buffer, nullptr);
      write_buffer(&buffer, nullptr);
    }
    data += piece;
    length -= piece;
  }
}

// The end of a run in a console window of its own. Explorer (or the Run
// box, or "start") gives a console program a new console, whose window
// closes the moment the program ends: the report would be gone before it
// could be read. A shell, a batch file or another program that started it
// in their own console keep it, so only the console made for this process
// alone is held open.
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
// the process meanwhile (start.cc), which must not be raced to the exit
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

void emit_output(const char* data, std::size_t length) {
  lock_take(&console_lock);
  if (mode == Mode::kUndecided) {
    // NUL is a character device too, but no console.
    const HANDLE out = system_calls.GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD console_mode = 0;
    if (system_calls.GetConsoleMode(out, &console_mode)) {
      mode = Mode::kConsole;
    } else if (system_calls.GetFileType(out) == FILE_TYPE_CHAR) {
      mode = Mode::kDevice;
    } else {
      mode = Mode::kBuffered;
    }
  }
  if (mode == Mode::kConsole) {
    write_to_console(data, length);
  } else {
    buffer_output(&buffer, data, length, write_buffer, nullptr);
    if (mode == Mode::kDevice) write_buffer(&buffer, nullptr);
  }
  lock_give(&console_lock);
}

bool console_flush() {
  lock_take(&console_lock);
  write_buffer(&buffer, nullptr);
  const bool all_written = !output_failed;
  lock_give(&console_lock);
  return all_written;
}

void console_pause_if_alone() {
  if (!alone_in_its_console()) return;
  const HANDLE input = system_calls.GetStdHandle(STD_INPUT_HANDLE);
  // An Enter pressed during the run must not close the window unread.
  system_calls.FlushConsoleInputBuffer(input);
  console_print("%s\n", kPressEnter);
  wait_for_enter(input);
}

}  // namespace platform
