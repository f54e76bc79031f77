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

}  // namespace

std::uint32_t FormatMessageA(std::uint32_t code, char* buffer,
                             std::uint32_t size) {
  const char* text = own_text(code);
  char system_text[256];
  if (text == nullptr) {
    // glibc names every code it has a text for; the rest would only read
    // "Unknown error N", which says nothing.
    const int number = static_cast<int>(code);
    if (code > 0x7FFFFFFFu || strerrorname_np(number) == nullptr) return 0;
    text = strerror_r(number, system_text, sizeof system_text);
  }
  const std::size_t length = std::strlen(text);
  if (size < length + 1) return 0;
  std::memcpy(buffer, text, length);
  buffer[length] = '\n';
  buffer[length + 1] = '\0';
  return static_cast<std::uint32_t>(length + 1);
}

}  // namespace platform
