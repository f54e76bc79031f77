#include "windows_api.h"

namespace platform {
namespace {

LARGE_INTEGER parts_of(const ::LARGE_INTEGER& value) {
  return {value.u.LowPart, value.u.HighPart};
}

}  // namespace

void GetLocalTime(SYSTEMTIME* out) {
  ::SYSTEMTIME now{};
  ::GetLocalTime(&now);
  out->wHour = now.wHour;
  out->wMinute = now.wMinute;
  out->wSecond = now.wSecond;
}

int QueryPerformanceCounter(LARGE_INTEGER* count) {
  ::LARGE_INTEGER now{};
  const BOOL done = ::QueryPerformanceCounter(&now);
  *count = parts_of(now);
  return done;
}

int QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  ::LARGE_INTEGER per_second{};
  const BOOL done = ::QueryPerformanceFrequency(&per_second);
  *frequency = parts_of(per_second);
  return done;
}

std::uint32_t GetTickCount() { return ::GetTickCount(); }

}  // namespace platform
