/*
 * Presets each result to the fallback text, which remains if the system's formatting writes
 * nothing over it.
 */
#include "error_text.h"

#include <cstring>

#include "platform/platform.h"

ErrorText system_error_text() {
  return error_text_of(platform::GetLastError());
}

ErrorText error_text_of(std::uint32_t code) {
  ErrorText result;
  std::strcpy(result.text, "<unknown error>");
  platform::FormatMessageA(code, result.text, sizeof result.text - 1);
  return result;
}
