// Standard output as a text stream: "\n" leaves as "\r\n". On a terminal
// each message is written at once; otherwise output gathers in a buffer,
// written when full and on every way out of the process: return from main
// (console_flush), exit() (atexit) and the termination signals.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "platform/platform.h"
#include "system_calls.h"

namespace platform {
namespace {

constexpr std::size_t kBufferSize = 4096;
constexpr std::size_t kShortMessage = 2048;

enum class Mode : std::uint8_t { kUndecided, kTerminal, kBuffered };

// console_mutex keeps messages whole. buffer_claimed additionally guards
// the buffer against the signal handler, which cannot take a mutex: whoever
// claims it may touch pending, and a handler that finds it claimed gives up.
std::mutex console_mutex;
Mode mode = Mode::kUndecided;
char pending[kBufferSize];
std::size_t pending_length = 0;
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

void claim_buffer() {
  while (buffer_claimed.exchange(true, std::memory_order_acquire)) {
  }
}

void release_buffer() {
  buffer_claimed.store(false, std::memory_order_release);
}

void flush_then_die(int signal_number) {
  if (!buffer_claimed.exchange(true, std::memory_order_acquire)) {
    write_out(pending, pending_length);
    pending_length = 0;
  }
  // The handler was reset on entry and the signal is not blocked, so this
  // ends the process the way the signal would have.
  raise(signal_number);
}

void flush_at_exit() { console_flush(); }

void install_exit_flushes() {
  ignore_file_size_signal();  // output to a file may meet the limit too
  std::atexit(flush_at_exit);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    system_calls.sigaction(signal_number, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;  // keep nohup and friends
    struct sigaction flush {};
    flush.sa_handler = flush_then_die;
    flush.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&flush.sa_mask);
    system_calls.sigaction(signal_number, &flush, nullptr);
  }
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
  claim_buffer();
  while (length > 0) {
    const std::size_t room = kBufferSize - pending_length;
    const std::size_t part = length < room ? length : room;
    std::memcpy(pending + pending_length, data, part);
    pending_length += part;
    data += part;
    length -= part;
    if (pending_length == kBufferSize) {
      write_out(pending, kBufferSize);
      pending_length = 0;
    }
  }
  release_buffer();
}

}  // namespace

void console_print(const char* format, ...) {
  char short_text[kShortMessage];
  char short_out[2 * kShortMessage];
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int needed = std::vsnprintf(short_text, sizeof short_text, format,
                                    arguments);
  va_end(arguments);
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

bool console_flush() {
  std::lock_guard<std::mutex> hold(console_mutex);
  claim_buffer();
  write_out(pending, pending_length);
  pending_length = 0;
  release_buffer();
  return !output_failed.load();
}

}  // namespace platform
