#include "system_calls.h"

namespace platform {
namespace {

// Both halves: Windows' counter is 64 bits wide and its low half wraps
// within minutes (at 10 MHz, every 430 s), well inside a run.
LARGE_INTEGER parts_of(const ::LARGE_INTEGER& value) {
  return {value.u.LowPart, value.u.HighPart};
}

}  // namespace

void GetLocalTime(SYSTEMTIME* out) {
  ::SYSTEMTIME now{};
  system_calls.GetLocalTime(&now);
  out->wHour = now.wHour;
  out->wMinute = now.wMinute;
  out->wSecond = now.wSecond;
}

int QueryPerformanceCounter(LARGE_INTEGER* count) {
  ::LARGE_INTEGER now{};
  const BOOL done = system_calls.QueryPerformanceCounter(&now);
  *count = parts_of(now);
  return done;
}

int QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  ::LARGE_INTEGER per_second{};
  const BOOL done = system_calls.QueryPerformanceFrequency(&per_second);
  *frequency = parts_of(per_second);
  return done;
}

std::uint32_t GetTickCount() { return system_calls.GetTickCount(); }

}  // namespace platform
