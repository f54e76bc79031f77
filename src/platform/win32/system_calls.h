// Internal to the Win32 platform: the system calls that create files, move
// their data, take memory and read the counter, through one table. A test
// of this platform puts its own function in an entry (to refuse a
// creation, to cut a transfer short, to see what memory is asked for, to
// give a counter past 32 bits) and puts the system's back from
// real_system_calls() afterwards.
#ifndef QUILLAVERDIN_PLATFORM_WIN32_SYSTEM_CALLS_H
#define QUILLAVERDIN_PLATFORM_WIN32_SYSTEM_CALLS_H

#include "windows_api.h"

namespace platform {

struct SystemCalls {
  HANDLE(WINAPI* CreateFileA)(LPCSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags,
                              HANDLE template_file);
  BOOL(WINAPI* ReadFile)(HANDLE file, LPVOID buffer, DWORD size,
                         LPDWORD moved, LPOVERLAPPED overlapped);
  BOOL(WINAPI* WriteFile)(HANDLE file, LPCVOID buffer, DWORD size,
                          LPDWORD moved, LPOVERLAPPED overlapped);
  HGLOBAL(WINAPI* GlobalAlloc)(UINT flags, SIZE_T size);
  BOOL(WINAPI* QueryPerformanceCounter)(::LARGE_INTEGER* count);
  BOOL(WINAPI* QueryPerformanceFrequency)(::LARGE_INTEGER* frequency);
};

inline SystemCalls real_system_calls() {
  return {::CreateFileA,  ::ReadFile,
          ::WriteFile,    ::GlobalAlloc,
          ::QueryPerformanceCounter, ::QueryPerformanceFrequency};
}

inline SystemCalls system_calls = real_system_calls();

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_WIN32_SYSTEM_CALLS_H
