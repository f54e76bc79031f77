/*
 * Time of day comes from the system's local time, while the counter and the ticks share one
 * monotonic nanosecond count.
 */
#include <time.h>

#include <cstdint>

#include "large_integer.h"
#include "system_calls.h"

namespace platform {

void GetLocalTime(SYSTEMTIME* out) {
  const time_t now = system_calls.time(nullptr);
  tm local{};
  system_calls.localtime_r(&now, &local);
  out->wHour = static_cast<std::uint16_t>(local.tm_hour);
  out->wMinute = static_cast<std::uint16_t>(local.tm_min);
  out->wSecond = static_cast<std::uint16_t>(local.tm_sec);
}

int QueryPerformanceCounter(LARGE_INTEGER* count) {
  *count = large_integer(monotonic_nanoseconds());
  return 1;
}

// Must match the counter's unit, nanoseconds: 2500000000 counts make 2.5 seconds.
int QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  *frequency = large_integer(1000000000);
  return 1;
}

std::uint32_t GetTickCount() {
  // Wraps to 0 after 4294967295 ms, about 49.7 days, so take differences in unsigned 32-bit
  // arithmetic.
  return static_cast<std::uint32_t>(monotonic_nanoseconds() / 1000000);
}

}  // namespace platform
