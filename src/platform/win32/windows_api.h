// Internal to the Win32 platform: the system's headers and the platform
// header in the one order that lets both be used in a file.
//
// <windows.h> defines INFINITE, WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_FAILED and
// INVALID_SET_FILE_POINTER as macros, which would rewrite the platform
// header's constants of the same names wherever they appear after it. The
// system's values are kept here under names of their own and the macros go
// before the platform header is seen. Every file of this platform includes
// this header first and never <windows.h> itself.
#ifndef QUILLAVERDIN_PLATFORM_WIN32_WINDOWS_API_H
#define QUILLAVERDIN_PLATFORM_WIN32_WINDOWS_API_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

namespace win32 {

constexpr DWORD kInfinite = INFINITE;
constexpr DWORD kWaitObject0 = WAIT_OBJECT_0;
constexpr DWORD kWaitTimeout = WAIT_TIMEOUT;
constexpr DWORD kInvalidSetFilePointer = INVALID_SET_FILE_POINTER;

}  // namespace win32

#undef INFINITE
#undef WAIT_OBJECT_0
#undef WAIT_TIMEOUT
#undef WAIT_FAILED
#undef INVALID_SET_FILE_POINTER

#include "platform/platform.h"

#endif  // QUILLAVERDIN_PLATFORM_WIN32_WINDOWS_API_H
