#include <cerrno>
#include <cstdio>
#include <cstring>

#include "object.h"
#include "system_calls.h"

namespace platform {
namespace {

constexpr std::size_t kGuidBytes = 16;

// From the kernel's generator. False, with errno set, where it is refused.
bool bits_from_getrandom(unsigned char* bits) {
  std::size_t filled = 0;
  while (filled < kGuidBytes) {
    const ssize_t got = sys_getrandom(bits + filled, kGuidBytes - filled, 0);
    if (got < 0) return false;
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

// The same generator through its device, for where getrandom is refused:
// an old kernel, or a seccomp profile that blocks the call.
bool bits_from_urandom(unsigned char* bits) {
  const int fd = sys_open("/dev/urandom", O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  std::size_t filled = 0;
  while (filled < kGuidBytes) {
    const ssize_t got = sys_read(fd, bits + filled, kGuidBytes - filled);
    if (got <= 0) {
      const int error = got < 0 ? errno : EIO;
      system_calls.close(fd);
      errno = error;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  system_calls.close(fd);
  return true;
}

}  // namespace

int CoCreateGuid(GUID* guid) {
  unsigned char bits[kGuidBytes];
  if (!bits_from_getrandom(bits)) {
    // The first source's reason is the telling one if neither serves.
    const int cause = errno;
    if (!bits_from_urandom(bits)) {
      set_last_error(static_cast<std::uint32_t>(cause));
      return -1;
    }
  }
  std::memcpy(&guid->Data1, bits, 4);
  std::memcpy(&guid->Data2, bits + 4, 2);
  std::memcpy(&guid->Data3, bits + 6, 2);
  std::memcpy(guid->Data4, bits + 8, 8);
  guid->Data3 = static_cast<std::uint16_t>((guid->Data3 & 0x0FFFu) | 0x4000u);
  guid->Data4[0] = static_cast<std::uint8_t>((guid->Data4[0] & 0x3Fu) | 0x80u);
  return 0;
}

int StringFromGUID2(const GUID& guid, char16_t* text, int capacity) {
  constexpr int kTextLength = 38;
  if (capacity < kTextLength + 1) return 0;
  char narrow[kTextLength + 1];
  std::snprintf(narrow, sizeof narrow,
                "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3,
                guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  for (int i = 0; i <= kTextLength; ++i) text[i] = narrow[i];
  return kTextLength + 1;
}

int WideCharToMultiByte(const char16_t* text, char* out, int capacity) {
  int length = 0;
  while (text[length] != u'\0') ++length;
  if (capacity < length + 1) return 0;
  for (int i = 0; i < length; ++i) {
    out[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  }
  out[length] = '\0';
  return length + 1;
}

char* lstrcpyA(char* destination, const char* source) {
  return std::strcpy(destination, source);
}

}  // namespace platform
