// Internal to the Win32 platform: every call it makes into kernel32 and
// ole32 goes through the one table below, but for the last error itself
// (GetLastError, SetLastError), GetCurrentProcess (a constant) and the
// Interlocked functions (processor instructions). A test faults them
// through it (tests/support/system_call_faults.h): counts an entry's
// calls, fails the nth, or puts a function of its own in (to refuse a
// creation, to cut a transfer short, to see what memory is asked for, to
// give a counter past 32 bits), and puts the system's back from
// real_system_calls() afterwards.
#ifndef QUILLAVERDIN_PLATFORM_WIN32_SYSTEM_CALLS_H
#define QUILLAVERDIN_PLATFORM_WIN32_SYSTEM_CALLS_H

#include "windows_api.h"

namespace platform {

// The entries' calling convention, for the tests' stand-ins.
#define QUILLAVERDIN_SYSTEM_CALL WINAPI

struct SystemCalls {
  HANDLE(WINAPI* CreateEventA)(LPSECURITY_ATTRIBUTES security,
                               BOOL manual_reset, BOOL initial_state,
                               LPCSTR name);
  BOOL(WINAPI* SetEvent)(HANDLE event);
  HANDLE(WINAPI* CreateThread)(LPSECURITY_ATTRIBUTES security,
                               SIZE_T stack_size,
                               LPTHREAD_START_ROUTINE start, LPVOID argument,
                               DWORD flags, LPDWORD id);
  DWORD(WINAPI* WaitForSingleObject)(HANDLE handle, DWORD milliseconds);
  BOOL(WINAPI* CloseHandle)(HANDLE handle);
  HANDLE(WINAPI* CreateFileA)(LPCSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags,
                              HANDLE template_file);
  BOOL(WINAPI* ReadFile)(HANDLE file, LPVOID buffer, DWORD size,
                         LPDWORD moved, LPOVERLAPPED overlapped);
  BOOL(WINAPI* WriteFile)(HANDLE file, LPCVOID buffer, DWORD size,
                          LPDWORD moved, LPOVERLAPPED overlapped);
  DWORD(WINAPI* SetFilePointer)(HANDLE file, LONG distance, PLONG high,
                                DWORD method);
  HGLOBAL(WINAPI* GlobalAlloc)(UINT flags, SIZE_T size);
  HRESULT(WINAPI* CoCreateGuid)(::GUID* guid);
  int(WINAPI* StringFromGUID2)(const ::GUID& guid, LPOLESTR text,
                               int capacity);
  int(WINAPI* WideCharToMultiByte)(UINT code_page, DWORD flags,
                                   LPCWCH text, int length, LPSTR out,
                                   int capacity, LPCCH default_char,
                                   LPBOOL used_default);
  int(WINAPI* MultiByteToWideChar)(UINT code_page, DWORD flags, LPCCH text,
                                   int length, LPWSTR out, int capacity);
  LPSTR(WINAPI* lstrcpyA)(LPSTR destination, LPCSTR source);
  void(WINAPI* GetLocalTime)(LPSYSTEMTIME now);
  DWORD(WINAPI* GetTickCount)();
  BOOL(WINAPI* QueryPerformanceCounter)(::LARGE_INTEGER* count);
  BOOL(WINAPI* QueryPerformanceFrequency)(::LARGE_INTEGER* frequency);
  DWORD(WINAPI* FormatMessageA)(DWORD flags, LPCVOID source, DWORD code,
                                DWORD language, LPSTR buffer, DWORD size,
                                va_list* arguments);
  HANDLE(WINAPI* GetStdHandle)(DWORD which);
  DWORD(WINAPI* GetFileType)(HANDLE file);
  BOOL(WINAPI* GetConsoleMode)(HANDLE console, LPDWORD mode);
  BOOL(WINAPI* WriteConsoleW)(HANDLE console, const VOID* text, DWORD length,
                              LPDWORD written, LPVOID reserved);
  DWORD(WINAPI* GetConsoleProcessList)(LPDWORD processes, DWORD capacity);
  BOOL(WINAPI* FlushConsoleInputBuffer)(HANDLE console);
  BOOL(WINAPI* ReadConsoleW)(HANDLE console, LPVOID text, DWORD capacity,
                             LPDWORD read, LPVOID control);
  BOOL(WINAPI* SetConsoleCtrlHandler)(PHANDLER_ROUTINE handler, BOOL add);
  BOOL(WINAPI* TerminateProcess)(HANDLE process, UINT exit_code);
  BOOL(WINAPI* InitializeCriticalSectionAndSpinCount)(
      LPCRITICAL_SECTION section, DWORD spin_count);
  void(WINAPI* EnterCriticalSection)(LPCRITICAL_SECTION section);
  void(WINAPI* LeaveCriticalSection)(LPCRITICAL_SECTION section);
  void(WINAPI* Sleep)(DWORD milliseconds);
};

inline SystemCalls real_system_calls() {
  return {::CreateEventA,
          ::SetEvent,
          ::CreateThread,
          ::WaitForSingleObject,
          ::CloseHandle,
          ::CreateFileA,
          ::ReadFile,
          ::WriteFile,
          ::SetFilePointer,
          ::GlobalAlloc,
          ::CoCreateGuid,
          ::StringFromGUID2,
          ::WideCharToMultiByte,
          ::MultiByteToWideChar,
          ::lstrcpyA,
          ::GetLocalTime,
          ::GetTickCount,
          ::QueryPerformanceCounter,
          ::QueryPerformanceFrequency,
          ::FormatMessageA,
          ::GetStdHandle,
          ::GetFileType,
          ::GetConsoleMode,
          ::WriteConsoleW,
          ::GetConsoleProcessList,
          ::FlushConsoleInputBuffer,
          ::ReadConsoleW,
          ::SetConsoleCtrlHandler,
          ::TerminateProcess,
          ::InitializeCriticalSectionAndSpinCount,
          ::EnterCriticalSection,
          ::LeaveCriticalSection,
          ::Sleep};
}

inline SystemCalls system_calls = real_system_calls();

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_WIN32_SYSTEM_CALLS_H
