#include "windows_api.h"

#include "system_calls.h"

#include "messages.h"

namespace platform {
namespace {

// Room for any text the system has; a larger buffer than this is offered
// only this much.
constexpr DWORD kSystemTextRoom = 4096;

}  // namespace

std::uint32_t FormatMessageA(std::uint32_t code, char* buffer,
                             std::uint32_t size) {
  // The platform's own codes lie in the range Windows leaves to
  // applications (bit 29 set), so the system has no text for them. They
  // end with CR LF as the system's own texts do.
  const char* own = own_error_text(code);
  if (own != nullptr) return put_message(own, "\r\n", buffer, size);
  // Some texts have inserts ("%1") and no arguments are given; without
  // IGNORE_INSERTS the system refuses those texts altogether (Wine: 0,
  // ERROR_INVALID_PARAMETER) or reads arguments that are not there.
  // Language 0: the user's own, whatever it is.
  char text[kSystemTextRoom];
  const DWORD room = size < kSystemTextRoom ? size + 1 : kSystemTextRoom;
  const DWORD length = system_calls.FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, text, room, nullptr);
  if (length == 0) return 0;
  return put_message(text, "", buffer, size);
}

}  // namespace platform
