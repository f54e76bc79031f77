#include "error_text.h"

#include <cstring>

#include "platform/platform.h"

ErrorText system_error_text() {
  ErrorText result;
  std::strcpy(result.text, "<unknown error>");
  platform::FormatMessageA(platform::GetLastError(), result.text,
                           sizeof result.text - 1);
  return result;
}
