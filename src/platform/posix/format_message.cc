#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace platform {
namespace {

const char* own_text(std::uint32_t code) {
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

// Whether text is what strerror_r makes up for a code the C library has no
// text for, "Unknown error N", which says nothing. The program never sets a
// locale, so that text is never translated.
bool is_made_up(const char* text, int number) {
  char made_up[40];
  std::snprintf(made_up, sizeof made_up, "Unknown error %d", number);
  return std::strcmp(text, made_up) == 0;
}

}  // namespace

std::uint32_t FormatMessageA(std::uint32_t code, char* buffer,
                             std::uint32_t size) {
  const char* text = own_text(code);
  char system_text[256];
  if (text == nullptr) {
    if (code > 0x7FFFFFFFu) return 0;
    const int number = static_cast<int>(code);
    text = strerror_r(number, system_text, sizeof system_text);
    if (is_made_up(text, number)) return 0;
  }
  const std::size_t length = std::strlen(text);
  if (size < length + 1) return 0;
  std::memcpy(buffer, text, length);
  buffer[length] = '\n';
  buffer[length + 1] = '\0';
  return static_cast<std::uint32_t>(length + 1);
}

}  // namespace platform
