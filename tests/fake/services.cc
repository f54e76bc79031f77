// The fake's services that need no handle: memory, GUIDs and their text,
// the counter, tick count and local time the test sets, the captured
// console, and the texts of the error codes.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fake/handles.h"
#include "guid_text.h"
#include "large_integer.h"
#include "messages.h"

namespace fake {
namespace {

// The alignment platform.h promises: what unbuffered transfers need, and
// huge pages for blocks of their size.
constexpr std::size_t kPageSize = 4096;
constexpr std::size_t kHugePageSize = 2u << 20;

struct Block {
  void* start;
  std::size_t alignment;
};

// Every block GlobalAlloc gave, so that reset() can free them. Never
// destroyed, so that the blocks of the last run stay reachable, as the
// program's own do, until the process has ended.
std::vector<Block>& blocks = *new std::vector<Block>;

std::atomic<std::uint64_t> guids_made{0};

std::int64_t counter = 0;
std::int64_t counter_step = 0;
std::int64_t frequency = 1000000000;
std::vector<std::uint32_t> tick_counts;
std::size_t next_tick = 0;
platform::SYSTEMTIME local_time{};
std::string output;

struct KnownText {
  std::uint32_t code;
  const char* text;
};

// The C library's wording, for the codes the fake and its tests use.
const KnownText kErrorTexts[] = {
    {EACCES, "Permission denied"},
    {EAGAIN, "Resource temporarily unavailable"},
    {EBADF, "Bad file descriptor"},
    {EINVAL, "Invalid argument"},
    {EIO, "Input/output error"},
    {EMFILE, "Too many open files"},
    {ENOMEM, "Cannot allocate memory"},
    {ENOSPC, "No space left on device"},
    {ENOSYS, "Function not implemented"},
    {EROFS, "Read-only file system"},
};

// Distinct bits for every GUID of the process: one step of the splitmix64
// sequence.
std::uint64_t mixed(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15u;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
  return value ^ (value >> 31);
}

}  // namespace

void forget_memory() {
  for (const Block& block : blocks) {
    ::operator delete(block.start, std::align_val_t(block.alignment));
  }
  blocks.clear();
}

void forget_clock_and_console() {
  counter = 0;
  counter_step = 0;
  frequency = 1000000000;
  tick_counts.clear();
  next_tick = 0;
  local_time = platform::SYSTEMTIME{};
  output.clear();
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

void set_tick_counts(const std::vector<std::uint32_t>& ticks) {
  std::lock_guard<std::mutex> hold(state_mutex);
  tick_counts = ticks;
  next_tick = 0;
}

void set_local_time(int hour, int minute, int second) {
  std::lock_guard<std::mutex> hold(state_mutex);
  local_time.wHour = static_cast<std::uint16_t>(hour);
  local_time.wMinute = static_cast<std::uint16_t>(minute);
  local_time.wSecond = static_cast<std::uint16_t>(second);
}

std::string console_output() {
  std::lock_guard<std::mutex> hold(state_mutex);
  return output;
}

}  // namespace fake

namespace platform {

using fake::Operation;

void* GlobalAlloc(std::uint32_t size) {
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  if (fake::injected_failure(Operation::kGlobalAlloc)) return nullptr;
  const std::size_t alignment =
      size >= fake::kHugePageSize ? fake::kHugePageSize : fake::kPageSize;
  const std::size_t length = size == 0 ? 1 : size;
  void* block = ::operator new(length, std::align_val_t(alignment),
                               std::nothrow);
  if (block == nullptr) {
    set_last_error(ENOMEM);
    return nullptr;
  }
  std::memset(block, 0, length);
  fake::blocks.push_back({block, alignment});
  return block;
}

int CoCreateGuid(GUID* guid) {
  if (fake::injected_failure(Operation::kCoCreateGuid)) return -1;
  const std::uint64_t number = fake::guids_made.fetch_add(1);
  unsigned char bytes[kGuidBytes];
  for (std::size_t i = 0; i < kGuidBytes; ++i) {
    const std::uint64_t half = fake::mixed(2 * number + i / 8);
    bytes[i] = static_cast<unsigned char>(half >> (8 * (i % 8)));
  }
  *guid = guid_from_random_bytes(bytes);
  return 0;
}

int StringFromGUID2(const GUID& guid, char16_t* text, int capacity) {
  return guid_text(guid, text, capacity);
}

int WideCharToMultiByte(const char16_t* text, char* out, int capacity) {
  return ascii_text(text, out, capacity);
}

char* lstrcpyA(char* destination, const char* source) {
  return std::strcpy(destination, source);
}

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
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  if (fake::tick_counts.empty()) return 0;
  const std::uint32_t tick = fake::tick_counts[fake::next_tick];
  if (fake::next_tick + 1 < fake::tick_counts.size()) ++fake::next_tick;
  return tick;
}

std::uint32_t FormatMessageA(std::uint32_t code, char* buffer,
                             std::uint32_t size) {
  const char* text = own_error_text(code);
  for (const fake::KnownText& known : fake::kErrorTexts) {
    if (known.code == code) text = known.text;
  }
  return text == nullptr ? 0 : put_message(text, "\n", buffer, size);
}

void console_print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  fake::output += text;
}

bool console_flush() { return true; }

}  // namespace platform
