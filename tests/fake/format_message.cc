// The fake's error texts: the platform's own codes' (shared/messages.h),
// and the C library's wording for the errno values the fake and its tests
// use, the same on every target.
#include <cerrno>
#include <cstdint>

#include "messages.h"
#include "platform/platform.h"

namespace fake {
namespace {

struct KnownText {
  std::uint32_t code;
  const char* text;
};

const KnownText kErrorTexts[] = {
    {EACCES, "Permission denied"},
    {EAGAIN, "Resource temporarily unavailable"},
    {EBADF, "Bad file descriptor"},
    {EINVAL, "Invalid argument"},
    {EIO, "Input/output error"},
    {EMFILE, "Too many open files"},
    {ENOMEM, "Cannot allocate memory"},
    {ENOSPC, "No space left on device"},
    {ENOSYS, "Function not implemented"},
    {EROFS, "Read-only file system"},
};

}  // namespace
}  // namespace fake

namespace platform {

std::uint32_t FormatMessageA(std::uint32_t code, char* buffer,
                             std::uint32_t size) {
  const char* text = own_error_text(code);
  for (const fake::KnownText& known : fake::kErrorTexts) {
    if (known.code == code) text = known.text;
  }
  return text == nullptr ? 0 : put_message(text, "\n", buffer, size);
}

}  // namespace platform
