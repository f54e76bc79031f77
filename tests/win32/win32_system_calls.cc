// Every entry of the Win32 platform's table of system calls, for
// support/system_call_faults.h, with the way each reports a failure.
#include "windows_api.h"

#include <iterator>

#include "support/counted_calls.h"

namespace support {
namespace {

using platform::SystemCalls;

// The result that says the call failed, with the code as last error.
template <typename Result, Result kFailure>
Result failed(std::uint32_t error) {
  ::SetLastError(error);
  return kFailure;
}

template <typename Result>
Result none(std::uint32_t error) {
  ::SetLastError(error);
  return nullptr;
}

HANDLE invalid_handle(std::uint32_t error) {
  ::SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

HRESULT failed_result(std::uint32_t error) { return HRESULT_FROM_WIN32(error); }

int no_text(std::uint32_t) { return 0; }

}  // namespace

const CountedEntry kCountedEntries[] = {
    counted<&SystemCalls::CreateEventA, none<HANDLE>>("CreateEventA"),
    counted<&SystemCalls::SetEvent, failed<BOOL, FALSE>>("SetEvent"),
    counted<&SystemCalls::CreateThread, none<HANDLE>>("CreateThread"),
    counted<&SystemCalls::WaitForSingleObject, failed<DWORD, platform::WAIT_FAILED>>(
        "WaitForSingleObject"),
    counted<&SystemCalls::CloseHandle, failed<BOOL, FALSE>>("CloseHandle"),
    counted<&SystemCalls::CreateFileA, invalid_handle>("CreateFileA"),
    counted<&SystemCalls::ReadFile, failed<BOOL, FALSE>>("ReadFile"),
    counted<&SystemCalls::WriteFile, failed<BOOL, FALSE>>("WriteFile"),
    counted<&SystemCalls::SetFilePointer,
            failed<DWORD, win32::kInvalidSetFilePointer>>("SetFilePointer"),
    counted<&SystemCalls::GlobalAlloc, none<HGLOBAL>>("GlobalAlloc"),
    counted<&SystemCalls::CoCreateGuid, failed_result>("CoCreateGuid"),
    counted<&SystemCalls::StringFromGUID2, no_text>("StringFromGUID2"),
    counted<&SystemCalls::WideCharToMultiByte, failed<int, 0>>(
        "WideCharToMultiByte"),
    counted<&SystemCalls::MultiByteToWideChar, failed<int, 0>>(
        "MultiByteToWideChar"),
    counted<&SystemCalls::lstrcpyA, none<LPSTR>>("lstrcpyA"),
    counted<&SystemCalls::GetLocalTime, nullptr>("GetLocalTime"),
    counted<&SystemCalls::GetTickCount, nullptr>("GetTickCount"),
    counted<&SystemCalls::QueryPerformanceCounter, failed<BOOL, FALSE>>(
        "QueryPerformanceCounter"),
    counted<&SystemCalls::QueryPerformanceFrequency, failed<BOOL, FALSE>>(
        "QueryPerformanceFrequency"),
    counted<&SystemCalls::FormatMessageA, failed<DWORD, 0>>("FormatMessageA"),
    counted<&SystemCalls::GetStdHandle, invalid_handle>("GetStdHandle"),
    counted<&SystemCalls::GetFileType, failed<DWORD, FILE_TYPE_UNKNOWN>>(
        "GetFileType"),
    counted<&SystemCalls::GetConsoleMode, failed<BOOL, FALSE>>(
        "GetConsoleMode"),
    counted<&SystemCalls::WriteConsoleW, failed<BOOL, FALSE>>("WriteConsoleW"),
    counted<&SystemCalls::GetConsoleProcessList, failed<DWORD, 0>>(
        "GetConsoleProcessList"),
    counted<&SystemCalls::FlushConsoleInputBuffer, failed<BOOL, FALSE>>(
        "FlushConsoleInputBuffer"),
    counted<&SystemCalls::ReadConsoleW, failed<BOOL, FALSE>>("ReadConsoleW"),
    counted<&SystemCalls::SetConsoleCtrlHandler, failed<BOOL, FALSE>>(
        "SetConsoleCtrlHandler"),
    counted<&SystemCalls::TerminateProcess, failed<BOOL, FALSE>>(
        "TerminateProcess"),
    counted<&SystemCalls::InitializeCriticalSectionAndSpinCount,
            failed<BOOL, FALSE>>("InitializeCriticalSectionAndSpinCount"),
    counted<&SystemCalls::EnterCriticalSection, nullptr>(
        "EnterCriticalSection"),
    counted<&SystemCalls::LeaveCriticalSection, nullptr>(
        "LeaveCriticalSection"),
    counted<&SystemCalls::Sleep, nullptr>("Sleep"),
};

const std::size_t kCountedEntryCount = std::size(kCountedEntries);

// An entry added to the table and not here would go uncounted.
static_assert(sizeof(SystemCalls) ==
                  std::size(kCountedEntries) * sizeof(void (*)()),
              "every entry of the table, once");

void put_the_systems_calls_back() {
  platform::system_calls = platform::real_system_calls();
}

}  // namespace support
