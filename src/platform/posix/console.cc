// Standard output as a text stream (text_stream.h): "\n" leaves as "\r\n".
// On a terminal each message is written at once; otherwise output gathers
// in a buffer, written when full and on every way out of the process:
// return from main (console_flush), exit() (start.cc's exit hook) and the
// signals that end it (exit_signals.h).
#include "console.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "exit_signals.h"
#include "platform/platform.h"
#include "system_calls.h"
#include "text_stream.h"

namespace platform {
namespace {

enum class Mode : std::uint8_t { kUndecided, kTerminal, kBuffered };

// console_mutex keeps messages whole. buffer_claimed additionally guards
// the buffer against the signal handler, which cannot take a mutex and
// takes the buffer for good once it has it. A thread claims the buffer
// only with the ending signals blocked, so the handler never finds it
// claimed by the thread it interrupted; and it lets the claim go whenever
// it must wait for standard output to take more, so a handler in any
// thread finds the buffer free at once, with its written count telling
// what of it is out already.
std::mutex console_mutex;
Mode mode = Mode::kUndecided;
OutputBuffer buffer;
std::atomic<bool> buffer_claimed{false};
std::atomic<bool> output_failed{false};

// Only one thread at a time claims the buffer, the one that holds
// console_mutex; so the claim can be found taken only by a handler, which
// keeps it until the process ends a moment later.
void take_claim() {
  while (buffer_claimed.exchange(true, std::memory_order_acquire)) {
    system_calls.sched_yield();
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
// holds neither the claim nor the signals back (context: its signal mask
// from before the claim).
void write_buffer(OutputBuffer* out, void* context) {
  const auto& open_mask = *static_cast<const sigset_t*>(context);
  while (out->written < out->length) {
    if (!output_ready()) {
      buffer_claimed.store(false, std::memory_order_release);
      pollfd output{STDOUT_FILENO, POLLOUT, 0};
      system_calls.ppoll(&output, 1, nullptr, &open_mask);
      take_claim();
      continue;
    }
    const std::size_t rest = out->length - out->written;
    const std::size_t piece = rest < PIPE_BUF ? rest : PIPE_BUF;
    const ssize_t written =
        sys_write(STDOUT_FILENO, out->bytes + out->written, piece);
    if (written <= 0) {
      // The rest is lost with the output.
      output_failed.store(true);
      break;
    }
    out->written += static_cast<std::size_t>(written);
  }
  out->length = 0;
  out->written = 0;
}

// Async-signal-safe, and never waits: a process that a signal ends must
// not stay alive because its reader stopped reading. Writes in pieces of
// PIPE_BUF bytes while standard output is ready for one. A poll and a
// write, not O_NONBLOCK: that flag would belong to the open file, which
// other processes writing to the same pipe share.
void write_now(const char* data, std::size_t length) {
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

}  // namespace

void emit_output(const char* data, std::size_t length) {
  std::lock_guard<std::mutex> hold(console_mutex);
  if (mode == Mode::kUndecided) {
    mode = system_calls.isatty(STDOUT_FILENO) ? Mode::kTerminal
                                               : Mode::kBuffered;
  }
  if (mode == Mode::kTerminal) {
    write_to_output(data, length);
    return;
  }
  sigset_t saved;
  claim_buffer(&saved);
  buffer_output(&buffer, data, length, write_buffer, &saved);
  release_buffer(saved);
}

void write_to_output(const char* data, std::size_t length) {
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

void console_write_pending_now(std::int64_t deadline) {
  while (buffer_claimed.exchange(true, std::memory_order_acquire)) {
    if (monotonic_nanoseconds() >= deadline) return;
    system_calls.poll(nullptr, 0, 1);  // a millisecond
  }
  write_now(buffer.bytes + buffer.written, buffer.length - buffer.written);
}

bool console_flush() {
  std::lock_guard<std::mutex> hold(console_mutex);
  sigset_t saved;
  claim_buffer(&saved);
  write_buffer(&buffer, &saved);
  release_buffer(saved);
  return !output_failed.load();
}

// A terminal is the shell's, or the terminal program's, which stays when
// the program ends: nothing to hold open.
void console_pause_if_alone() {}

}  // namespace platform
