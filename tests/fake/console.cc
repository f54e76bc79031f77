// The fake's console: every message captured whole, as printed (line feeds
// untranslated), for the tests to read back; nothing is written anywhere.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "fake/state.h"

namespace fake {
namespace {

std::string output;

}  // namespace

void forget_console() { output.clear(); }

std::string console_output() {
  std::lock_guard<std::mutex> hold(state_mutex);
  return output;
}

}  // namespace fake

namespace platform {

void console_print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  fake::output += text;
}

bool console_flush() { return true; }

// The in-memory console is no window of the program's own: nothing to
// hold open at the end of a run.
void console_pause_if_alone() {}

}  // namespace platform
