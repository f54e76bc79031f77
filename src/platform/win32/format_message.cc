#include "windows_api.h"

#include <cstring>

namespace platform {
namespace {

struct OwnText {
  std::uint32_t code;
  const char* text;
};

// The platform's own codes lie in the range Windows leaves to
// applications (bit 29 set), so the system has no text for them. Each ends
// with CR LF as the system's own texts do.
const OwnText kOwnTexts[] = {
    {kErrorDirectIoUnsupported,
     "The file system does not support unbuffered (direct) I/O\r\n"},
    {kErrorShortRead, "The file ended before the whole block was read\r\n"},
    {kErrorShortWrite, "The system stored only part of the block\r\n"},
};

// Room for any text the system has; a larger buffer than this is offered
// only this much.
constexpr DWORD kSystemTextRoom = 4096;

}  // namespace

std::uint32_t GetLastError() { return ::GetLastError(); }

std::uint32_t FormatMessageA(std::uint32_t code, char* buffer,
                             std::uint32_t size) {
  char text[kSystemTextRoom];
  const char* found = nullptr;
  std::size_t length = 0;
  for (const OwnText& own : kOwnTexts) {
    if (own.code == code) {
      found = own.text;
      length = std::strlen(own.text);
    }
  }
  if (found == nullptr) {
    // Some texts have inserts ("%1") and no arguments are given; without
    // IGNORE_INSERTS the system refuses those texts altogether (Wine: 0,
    // ERROR_INVALID_PARAMETER) or reads arguments that are not there.
    const DWORD room = size < kSystemTextRoom ? size + 1 : kSystemTextRoom;
    length = ::FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, text, room, nullptr);
    if (length == 0) return 0;
    found = text;
  }
  if (length > size) return 0;
  std::memcpy(buffer, found, length + 1);
  return static_cast<std::uint32_t>(length);
}

}  // namespace platform
