#include "messages.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace platform {

const char* own_error_text(std::uint32_t code) {
  switch (code) {
    case kErrorDirectIoUnsupported:
      return "The file system does not support unbuffered (direct) I/O";
    case kErrorShortRead:
      return "The file ended before the whole block was read";
    case kErrorShortWrite:
      return "The system stored only part of the block";
    default:
      return nullptr;
  }
}

std::uint32_t put_message(const char* text, const char* line_end,
                          char* buffer, std::uint32_t size) {
  const std::size_t text_length = std::strlen(text);
  const std::size_t end_length = std::strlen(line_end);
  if (text_length + end_length > size) return 0;
  // The text, then the line end with its terminator.
  std::copy(text, text + text_length, buffer);
  std::copy(line_end, line_end + end_length + 1, buffer + text_length);
  return static_cast<std::uint32_t>(text_length + end_length);
}

}  // namespace platform
