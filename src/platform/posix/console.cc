// Standard output as a text stream: "\n" leaves as "\r\n". On a terminal
// each message is written at once; otherwise output gathers in a buffer,
// written when full and on every way out of the process: return from main
// (console_flush), exit() (atexit) and the signals that end it.
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "exit_signals.h"
#include "platform/platform.h"
#include "stack_room.h"
#include "system_calls.h"

namespace platform {
namespace {

constexpr std::size_t kBufferSize = 4096;
constexpr std::size_t kShortMessage = 2048;

enum class Mode : std::uint8_t { kUndecided, kTerminal, kBuffered };

// console_mutex keeps messages whole. buffer_claimed additionally guards
// the buffer against the signal handler, which cannot take a mutex and
// takes the buffer for good once it has it. A thread claims the buffer
// only with the ending signals blocked, so the handler never finds it
// claimed by the thread it interrupted; and it lets the claim go whenever
// it must wait for standard output to take more, so a handler in any
// thread finds the buffer free at once, with written_length telling what
// of it is out already.
std::mutex console_mutex;
Mode mode = Mode::kUndecided;
char pending[kBufferSize];
std::size_t pending_length = 0;
std::size_t written_length = 0;
std::atomic<bool> buffer_claimed{false};
std::atomic<bool> output_failed{false};

// Async-signal-safe.
void write_out(const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = sys_write(STDOUT_FILENO, data, length);
    if (written <= 0) {
      output_failed.store(true);
      return;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
}

// Only one thread at a time claims the buffer, the one that holds
// console_mutex; so the claim can be found taken only by a handler, which
// keeps it until the process ends a moment later.
void take_claim() {
  while (buffer_claimed.exchange(true, std::memory_order_acquire)) {
    sched_yield();
  }
}

void claim_buffer(sigset_t* saved) {
  block_exit_signals(saved);
  take_claim();
}

void release_buffer(const sigset_t& saved) {
  buffer_claimed.store(false, std::memory_order_release);
  restore_signal_mask(saved);
}

// Whether standard output takes a write now; an error counts, so that the
// write reports it.
bool output_ready() {
  pollfd output{STDOUT_FILENO, POLLOUT, 0};
  return system_calls.poll(&output, 1, 0) != 0;
}

// With the buffer claimed and the ending signals blocked: writes what of it
// is not out yet, then empties it. Pieces of PIPE_BUF bytes, each once the
// output is ready for one: Linux reports a pipe ready only with a whole
// page free, so such a piece goes in at once. Waiting for room, the thread
// holds neither the claim nor the signals back (open_mask is its mask
// from before the claim).
void write_pending(const sigset_t& open_mask) {
  while (written_length < pending_length) {
    if (!output_ready()) {
      buffer_claimed.store(false, std::memory_order_release);
      pollfd output{STDOUT_FILENO, POLLOUT, 0};
      system_calls.ppoll(&output, 1, nullptr, &open_mask);
      take_claim();
      continue;
    }
    const std::size_t rest = pending_length - written_length;
    const std::size_t piece = rest < PIPE_BUF ? rest : PIPE_BUF;
    const ssize_t written =
        sys_write(STDOUT_FILENO, pending + written_length, piece);
    if (written <= 0) {
      // The rest is lost with the output.
      output_failed.store(true);
      break;
    }
    written_length += static_cast<std::size_t>(written);
  }
  pending_length = 0;
  written_length = 0;
}

// Async-signal-safe, and never waits: a process that a signal ends must
// not stay alive because its reader stopped reading. Writes in pieces of
// PIPE_BUF bytes while standard output is ready for one.
// A poll and a write, not O_NONBLOCK: that flag would belong to the open
// file, which other processes writing to the same pipe share.
void write_out_now(const char* data, std::size_t length) {
  while (length > 0) {
    pollfd output{STDOUT_FILENO, POLLOUT, 0};
    if (system_calls.poll(&output, 1, 0) != 1 ||
        (output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      return;
    }
    const std::size_t piece = length < PIPE_BUF ? length : PIPE_BUF;
    const ssize_t written = sys_write(STDOUT_FILENO, data, piece);
    if (written <= 0) return;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
}

void flush_at_exit() { console_flush(); }

void install_exit_flushes() {
  ignore_file_size_signal();  // output to a file may meet the limit too
  std::atexit(flush_at_exit);
  handle_exit_signals();
}

// The main thread's stack grows only as far as the stack size limit lets
// it, and past that the kernel ends the process with SIGSEGV and no word.
// A run's deepest calls (the report's formatting) take about 10 KiB below
// main; a signal's handler on top of them adds its frame and the kernel's
// (3.3 KiB with AVX-512 state).
constexpr std::size_t kStackNeeded = std::size_t{16} * 1024;

// Appends value in decimal at *end.
void append_decimal(std::size_t value, char** end) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *(*end)++ = digits[--count];
}

void append_text(const char* text, char** end) {
  while (*text != '\0') *(*end)++ = *text++;
}

// Checked at the first output, before the frames of console_print need the
// room: a limit too small ends the process with one line instead of a
// crash. Built by hand, since the formatting functions take stack of their
// own.
void require_stack_room() {
  const StackRoom room = main_stack_room();
  if (room.available >= kStackNeeded) return;
  char line[160];
  char* end = line;
  append_text("Panic! The stack size limit of ", &end);
  append_decimal(room.limit / 1024, &end);
  append_text(" KiB is too small: this program needs ", &end);
  append_decimal((room.used + kStackNeeded + 1023) / 1024, &end);
  append_text(" KiB\r\n\r\n", &end);
  write_out(line, static_cast<std::size_t>(end - line));
  _exit(1);
}

// Returns the length written to out, which has room for twice the text.
std::size_t to_crlf(const char* text, std::size_t length, char* out) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') out[used++] = '\r';
    out[used++] = text[i];
  }
  return used;
}

void append_buffered(const char* data, std::size_t length) {
  sigset_t saved;
  claim_buffer(&saved);
  while (length > 0) {
    const std::size_t room = kBufferSize - pending_length;
    const std::size_t part = length < room ? length : room;
    std::memcpy(pending + pending_length, data, part);
    pending_length += part;
    data += part;
    length -= part;
    if (pending_length == kBufferSize) write_pending(saved);
  }
  release_buffer(saved);
}

// console_print's work, in a frame of its own: its buffers are on the
// stack, which require_stack_room checks first.
__attribute__((noinline)) void print_message(const char* format,
                                             va_list arguments) {
  char short_text[kShortMessage];
  char short_out[2 * kShortMessage];
  va_list again;
  va_copy(again, arguments);
  const int needed = std::vsnprintf(short_text, sizeof short_text, format,
                                    arguments);
  if (needed < 0) {
    va_end(again);
    return;
  }
  const auto length = static_cast<std::size_t>(needed);
  char* text = short_text;
  char* out = short_out;
  if (length >= kShortMessage) {
    // Long messages are rare (none of the program's own); heap them.
    text = static_cast<char*>(std::malloc(length + 1));
    out = static_cast<char*>(std::malloc(2 * length));
    if (text == nullptr || out == nullptr) {
      std::free(text);
      std::free(out);
      va_end(again);
      return;
    }
    std::vsnprintf(text, length + 1, format, again);
  }
  va_end(again);
  const std::size_t out_length = to_crlf(text, length, out);

  {
    std::lock_guard<std::mutex> hold(console_mutex);
    if (mode == Mode::kUndecided) {
      mode = system_calls.isatty(STDOUT_FILENO) ? Mode::kTerminal
                                                 : Mode::kBuffered;
      install_exit_flushes();
    }
    if (mode == Mode::kTerminal) {
      write_out(out, out_length);
    } else {
      append_buffered(out, out_length);
    }
  }
  if (text != short_text) {
    std::free(text);
    std::free(out);
  }
}

std::once_flag stack_checked;

}  // namespace

void console_write_pending_now(std::int64_t deadline) {
  while (buffer_claimed.exchange(true, std::memory_order_acquire)) {
    if (monotonic_nanoseconds() >= deadline) return;
    system_calls.poll(nullptr, 0, 1);  // a millisecond
  }
  write_out_now(pending + written_length, pending_length - written_length);
}

void console_print(const char* format, ...) {
  std::call_once(stack_checked, require_stack_room);
  va_list arguments;
  va_start(arguments, format);
  print_message(format, arguments);
  va_end(arguments);
}

bool console_flush() {
  std::lock_guard<std::mutex> hold(console_mutex);
  sigset_t saved;
  claim_buffer(&saved);
  write_pending(saved);
  release_buffer(saved);
  return !output_failed.load();
}

}  // namespace platform
