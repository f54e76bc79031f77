#include "guid.h"

#include <cstring>

namespace platform {
namespace {

constexpr int kTextLength = 38;

// Upper-case hexadecimal digits of value, the most significant first.
char16_t* put_hex(char16_t* out, std::uint32_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = u"0123456789ABCDEF"[value & 0xFu];
    value >>= 4;
  }
  return out + digits;
}

}  // namespace

GUID guid_from_random_bytes(const unsigned char (&bytes)[kGuidBytes]) {
  GUID guid{};
  std::memcpy(&guid.Data1, bytes, 4);
  std::memcpy(&guid.Data2, bytes + 4, 2);
  std::memcpy(&guid.Data3, bytes + 6, 2);
  std::memcpy(guid.Data4, bytes + 8, 8);
  guid.Data3 = static_cast<std::uint16_t>((guid.Data3 & 0x0FFFu) | 0x4000u);
  guid.Data4[0] = static_cast<std::uint8_t>((guid.Data4[0] & 0x3Fu) | 0x80u);
  return guid;
}

int StringFromGUID2(const GUID& guid, char16_t* text, int capacity) {
  if (capacity < kTextLength + 1) return 0;
  char16_t* out = text;
  *out++ = u'{';
  out = put_hex(out, guid.Data1, 8);
  *out++ = u'-';
  out = put_hex(out, guid.Data2, 4);
  *out++ = u'-';
  out = put_hex(out, guid.Data3, 4);
  *out++ = u'-';
  out = put_hex(out, static_cast<std::uint32_t>(guid.Data4[0] << 8 |
                                                guid.Data4[1]),
                4);
  *out++ = u'-';
  for (int i = 2; i < 8; ++i) out = put_hex(out, guid.Data4[i], 2);
  *out++ = u'}';
  *out = u'\0';
  return kTextLength + 1;
}

// The code page is ASCII: each character below 0x80 as it is, every other
// as '?'.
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
