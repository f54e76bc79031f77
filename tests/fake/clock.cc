// The fake's clocks: a counter and local time the test sets, and a tick
// count that runs with the files.
#include <cstdint>

#include "fake/state.h"
#include "large_integer.h"

namespace fake {
namespace {

std::int64_t counter = 0;
std::int64_t counter_step = 0;
std::int64_t frequency = 1000000000;
std::uint32_t tick_start = 0;
std::uint32_t tick_step = 0;
platform::SYSTEMTIME local_time{};

}  // namespace

void forget_clock() {
  counter = 0;
  counter_step = 0;
  frequency = 1000000000;
  tick_start = 0;
  tick_step = 0;
  local_time = platform::SYSTEMTIME{};
}

void set_counter(std::int64_t value, std::int64_t step) {
  std::lock_guard<std::mutex> hold(state_mutex);
  counter = value;
  counter_step = step;
}

void set_frequency(std::int64_t counts_per_second) {
  std::lock_guard<std::mutex> hold(state_mutex);
  frequency = counts_per_second;
}

void set_ticks(std::uint32_t start, std::uint32_t step) {
  std::lock_guard<std::mutex> hold(state_mutex);
  tick_start = start;
  tick_step = step;
}

void set_local_time(int hour, int minute, int second) {
  std::lock_guard<std::mutex> hold(state_mutex);
  local_time.wHour = static_cast<std::uint16_t>(hour);
  local_time.wMinute = static_cast<std::uint16_t>(minute);
  local_time.wSecond = static_cast<std::uint16_t>(second);
}

}  // namespace fake

namespace platform {

void GetLocalTime(SYSTEMTIME* time) {
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  *time = fake::local_time;
}

int QueryPerformanceCounter(LARGE_INTEGER* count) {
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  *count = large_integer(fake::counter);
  fake::counter += fake::counter_step;
  return 1;
}

int QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  *frequency = large_integer(fake::frequency);
  return 1;
}

std::uint32_t GetTickCount() {
  using fake::Operation;
  const auto file_calls = static_cast<std::uint32_t>(
      fake::calls(Operation::kSeek) + fake::calls(Operation::kRead) +
      fake::calls(Operation::kWrite));
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  return fake::tick_start + fake::tick_step * file_calls;
}

}  // namespace platform
