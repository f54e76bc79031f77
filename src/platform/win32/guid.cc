#include "windows_api.h"

#include "system_calls.h"

#include <cstring>

namespace platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t),
              "Windows' wide characters are UTF-16 code units");

int CoCreateGuid(GUID* guid) {
  // COM is not initialised: creating a GUID does not need it.
  ::GUID made{};
  const HRESULT result = system_calls.CoCreateGuid(&made);
  if (FAILED(result)) {
    ::SetLastError(static_cast<DWORD>(result));
    return -1;
  }
  guid->Data1 = made.Data1;
  guid->Data2 = made.Data2;
  guid->Data3 = made.Data3;
  std::memcpy(guid->Data4, made.Data4, sizeof guid->Data4);
  return 0;
}

int StringFromGUID2(const GUID& guid, char16_t* text, int capacity) {
  ::GUID system{};
  system.Data1 = guid.Data1;
  system.Data2 = guid.Data2;
  system.Data3 = guid.Data3;
  std::memcpy(system.Data4, guid.Data4, sizeof system.Data4);
  return system_calls.StringFromGUID2(system, reinterpret_cast<LPOLESTR>(text),
                                      capacity);
}

int WideCharToMultiByte(const char16_t* text, char* out, int capacity) {
  return system_calls.WideCharToMultiByte(CP_ACP, 0,
                                          reinterpret_cast<LPCWCH>(text), -1,
                                          out, capacity, nullptr, nullptr);
}

char* lstrcpyA(char* destination, const char* source) {
  return system_calls.lstrcpyA(destination, source);
}

}  // namespace platform
