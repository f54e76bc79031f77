// Internal to the POSIX platform and the in-memory fake: GUIDs from random
// bits, their standard text and its 8-bit form, as Windows' ole32 and
// kernel32 make them. (The Win32 platform has the system's own.)
#ifndef QUILLAVERDIN_PLATFORM_SHARED_GUID_TEXT_H
#define QUILLAVERDIN_PLATFORM_SHARED_GUID_TEXT_H

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform {

constexpr std::size_t kGuidBytes = 16;

// A GUID of the version-4 layout (random, variant 10) from 16 random
// bytes.
GUID guid_from_random_bytes(const unsigned char (&bytes)[kGuidBytes]);

// StringFromGUID2: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case
// and a terminator. Returns 39, or 0 when capacity is too small.
int guid_text(const GUID& guid, char16_t* text, int capacity);

// WideCharToMultiByte where the code page is ASCII: each character below
// 0x80 as it is, every other as '?', terminator included. Returns the
// bytes written, or 0 when capacity is too small.
int ascii_text(const char16_t* text, char* out, int capacity);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_SHARED_GUID_TEXT_H
