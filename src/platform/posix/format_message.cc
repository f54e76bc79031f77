#include <cstdio>
#include <cstring>

#include "messages.h"
#include "platform/platform.h"

namespace platform {
namespace {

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
  const char* text = own_error_text(code);
  char system_text[256];
  if (text == nullptr) {
    if (code > 0x7FFFFFFFu) return 0;
    const int number = static_cast<int>(code);
    text = strerror_r(number, system_text, sizeof system_text);
    if (is_made_up(text, number)) return 0;
  }
  return put_message(text, "\n", buffer, size);
}

}  // namespace platform
