#include "text_stream.h"

#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Messages this long and longer (none of the program's own) are made on
// the heap; shorter ones on the stack.
constexpr std::size_t kShortMessage = 2048;

// Returns the length written to out, which has room for twice the text.
std::size_t to_crlf(const char* text, std::size_t length, char* out) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') out[used++] = '\r';
    out[used++] = text[i];
  }
  return used;
}

}  // namespace

void console_print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  char text[kShortMessage];
  char translated[2 * kShortMessage];
  va_list again;
  va_copy(again, arguments);
  const int needed = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (needed < 0) {
    va_end(again);
    return;
  }
  const auto length = static_cast<std::size_t>(needed);
  if (length < kShortMessage) {
    va_end(again);
    emit_output(translated, to_crlf(text, length, translated));
    return;
  }
  char* long_text = static_cast<char*>(std::malloc(length + 1));
  char* long_translated = static_cast<char*>(std::malloc(2 * length));
  if (long_text != nullptr && long_translated != nullptr) {
    std::vsnprintf(long_text, length + 1, format, again);
    emit_output(long_translated, to_crlf(long_text, length, long_translated));
  }
  va_end(again);
  std::free(long_text);
  std::free(long_translated);
}

void buffer_output(OutputBuffer* buffer, const char* data, std::size_t length,
                   void (*write_out)(OutputBuffer* buffer, void* context),
                   void* context) {
  while (length > 0) {
    const std::size_t room = kOutputBufferSize - buffer->length;
    const std::size_t part = length < room ? length : room;
    std::memcpy(buffer->bytes + buffer->length, data, part);
    buffer->length += part;
    data += part;
    length -= part;
    if (buffer->length == kOutputBufferSize) write_out(buffer, context);
  }
}

}  // namespace platform
