// Internal to the Win32 platform: the system calls that create files and
// move their data, through one table. A test of this platform puts its own
// function in an entry (to refuse a creation, to cut a transfer short) and
// puts the system's back from system_file_calls() afterwards.
#ifndef QUILLAVERDIN_PLATFORM_WIN32_FILE_CALLS_H
#define QUILLAVERDIN_PLATFORM_WIN32_FILE_CALLS_H

#include "windows_api.h"

namespace platform {

struct FileCalls {
  HANDLE(WINAPI* CreateFileA)(LPCSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags,
                              HANDLE template_file);
  BOOL(WINAPI* ReadFile)(HANDLE file, LPVOID buffer, DWORD size,
                         LPDWORD moved, LPOVERLAPPED overlapped);
  BOOL(WINAPI* WriteFile)(HANDLE file, LPCVOID buffer, DWORD size,
                          LPDWORD moved, LPOVERLAPPED overlapped);
};

inline FileCalls system_file_calls() {
  return {::CreateFileA, ::ReadFile, ::WriteFile};
}

inline FileCalls file_calls = system_file_calls();

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_WIN32_FILE_CALLS_H
