// Internal to the POSIX platform and the in-memory fake: GUIDs from random
// bits as Windows' ole32 makes them. guid.cc is also their
// StringFromGUID2, WideCharToMultiByte (to ASCII) and lstrcpyA; each makes
// its own random bits for CoCreateGuid. (The Win32 platform has the
// system's own.)
#ifndef QUILLAVERDIN_PLATFORM_SHARED_GUID_H
#define QUILLAVERDIN_PLATFORM_SHARED_GUID_H

#include <cstddef>

#include "platform/platform.h"

namespace platform {

constexpr std::size_t kGuidBytes = 16;

// A GUID of the version-4 layout (random, variant 10) from 16 random
// bytes.
GUID guid_from_random_bytes(const unsigned char (&bytes)[kGuidBytes]);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_SHARED_GUID_H
