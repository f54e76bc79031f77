// The clocks' contract, for the platforms whose clocks are the system's:
// the POSIX one and the Win32 one (the fake's are the test's to set).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "block_sort.h"
#include "platform/platform.h"

namespace {

// Milliseconds by the performance counter over its frequency, read as the
// disk test reads them.
double counter_ms() {
  platform::LARGE_INTEGER frequency{};
  platform::QueryPerformanceFrequency(&frequency);
  return counter_now() * 1000.0 / tick_value(frequency);
}

// The report's test time comes from GetTickCount, its transfer times from
// the counter: both must follow the same time, and it the sleep's. Each
// tick count is read between two counter readings, so the two intervals
// bound each other however the test is delayed, give or take the tick
// count's resolution.
TEST(PlatformClocks, TickCountAndCounterMeasureTheSameTime) {
  constexpr double kTickResolutionMs = 20;
  constexpr int kSleepMs = 300;
  const double before_low = counter_ms();
  const std::uint32_t first_tick = platform::GetTickCount();
  const double before_high = counter_ms();
  std::this_thread::sleep_for(std::chrono::milliseconds(kSleepMs));
  const double after_low = counter_ms();
  const std::uint32_t second_tick = platform::GetTickCount();
  const double after_high = counter_ms();
  const double ticks = static_cast<double>(second_tick - first_tick);
  EXPECT_GE(after_low - before_high, kSleepMs - 1.0);
  EXPECT_GE(ticks, after_low - before_high - kTickResolutionMs);
  EXPECT_LE(ticks, after_high - before_low + kTickResolutionMs);
}

}  // namespace
