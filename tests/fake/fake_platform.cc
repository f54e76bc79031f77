#include "fake/fake_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "object.h"

namespace fake {
namespace {

constexpr std::uint32_t kBlock = 1048576;

struct File {
  std::vector<unsigned char> data;
  bool open;
};

struct Injection {
  bool armed;
  int first_call;  // the call number that fails first
  std::uint32_t error;
  bool persistent;
};

std::mutex state_mutex;
std::deque<File> files;
std::vector<std::string> names;
std::vector<platform::Handle> created_handles;
// File handles made here and not yet closed; reset() closes them, as the
// end of a process would.
std::vector<platform::Handle> open_handles;
std::vector<Transfer> transfer_log;
Injection injections[4];
int call_counts[4];
int failure_counts[4];
std::int64_t counter = 0;
std::int64_t counter_step = 0;
std::int64_t frequency = 1000000000;
std::vector<std::uint32_t> tick_counts;
std::size_t next_tick = 0;
platform::SYSTEMTIME local_time{};
std::string output;

// Counts the call and tells whether it is to fail; records the cause.
bool injected_failure(Operation operation) {
  const int index = static_cast<int>(operation);
  const int call = ++call_counts[index];
  const Injection& injection = injections[index];
  if (!injection.armed || call < injection.first_call) return false;
  if (call != injection.first_call && !injection.persistent) return false;
  platform::set_last_error(injection.error);
  ++failure_counts[index];
  return true;
}

void store_word(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::int32_t load_word(const unsigned char* at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return static_cast<std::int32_t>(value);
}

std::vector<std::int32_t> words_at(platform::Handle file, std::size_t offset) {
  std::lock_guard<std::mutex> hold(state_mutex);
  const File& f = files[static_cast<std::size_t>(file->fd)];
  std::vector<std::int32_t> words;
  for (std::size_t at = 0; at + kBlock <= f.data.size(); at += kBlock) {
    words.push_back(load_word(&f.data[at + offset]));
  }
  return words;
}

platform::Handle new_file() {
  platform::Object* file = platform::object_new(platform::ObjectKind::kFile);
  if (file == nullptr) return nullptr;
  files.push_back(File{{}, true});
  file->fd = static_cast<int>(files.size() - 1);
  open_handles.push_back(file);
  return file;
}

}  // namespace

void reset() {
  std::lock_guard<std::mutex> hold(state_mutex);
  for (platform::Handle handle : open_handles) platform::object_close(handle);
  open_handles.clear();
  files.clear();
  names.clear();
  created_handles.clear();
  transfer_log.clear();
  for (Injection& injection : injections) injection = Injection{};
  for (int& count : call_counts) count = 0;
  for (int& count : failure_counts) count = 0;
  counter = 0;
  counter_step = 0;
  frequency = 1000000000;
  tick_counts.clear();
  next_tick = 0;
  local_time = platform::SYSTEMTIME{};
  output.clear();
}

void fail(Operation operation, int nth, std::uint32_t error, bool persistent) {
  std::lock_guard<std::mutex> hold(state_mutex);
  const int index = static_cast<int>(operation);
  injections[index] = {true, call_counts[index] + nth, error, persistent};
}

int calls(Operation operation) {
  std::lock_guard<std::mutex> hold(state_mutex);
  return call_counts[static_cast<int>(operation)];
}

int failures(Operation operation) {
  std::lock_guard<std::mutex> hold(state_mutex);
  return failure_counts[static_cast<int>(operation)];
}

platform::Handle file_with_keys(const std::vector<std::int32_t>& keys) {
  std::lock_guard<std::mutex> hold(state_mutex);
  platform::Handle file = new_file();
  File& f = files.back();
  f.data.assign(keys.size() * kBlock, 0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    store_word(&f.data[i * kBlock], static_cast<std::uint32_t>(keys[i]));
    store_word(&f.data[i * kBlock + 4], static_cast<std::uint32_t>(i));
  }
  return file;
}

std::vector<std::int32_t> keys_of(platform::Handle file) {
  return words_at(file, 0);
}

std::vector<std::int32_t> tags_of(platform::Handle file) {
  return words_at(file, 4);
}

std::vector<unsigned char> block_of(platform::Handle file, int index) {
  std::lock_guard<std::mutex> hold(state_mutex);
  const File& f = files[static_cast<std::size_t>(file->fd)];
  const std::size_t start = static_cast<std::size_t>(index) * kBlock;
  if (start + kBlock > f.data.size()) return {};
  return std::vector<unsigned char>(f.data.begin() + start,
                                    f.data.begin() + start + kBlock);
}

std::uint64_t size_of(platform::Handle file) {
  std::lock_guard<std::mutex> hold(state_mutex);
  return files[static_cast<std::size_t>(file->fd)].data.size();
}

int open_files() {
  std::lock_guard<std::mutex> hold(state_mutex);
  int open = 0;
  for (const File& f : files) open += f.open ? 1 : 0;
  return open;
}

std::vector<Transfer> transfers() {
  std::lock_guard<std::mutex> hold(state_mutex);
  return transfer_log;
}

std::vector<std::string> created_names() {
  std::lock_guard<std::mutex> hold(state_mutex);
  return names;
}

platform::Handle created_file(int nth) {
  std::lock_guard<std::mutex> hold(state_mutex);
  if (nth < 0 || static_cast<std::size_t>(nth) >= created_handles.size()) {
    return nullptr;
  }
  return created_handles[static_cast<std::size_t>(nth)];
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

Handle CreateFileA(const char* name) {
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  fake::names.emplace_back(name);
  Handle file = nullptr;
  if (fake::injected_failure(Operation::kCreate)) {
    file = object_new(ObjectKind::kFile);
    if (file != nullptr) {
      file->open_error = GetLastError();
      fake::open_handles.push_back(file);
    }
  } else {
    file = fake::new_file();
  }
  fake::created_handles.push_back(file);
  return file;
}

std::uint32_t SetFilePointer(Handle file, std::int32_t distance) {
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  if (fake::injected_failure(Operation::kSeek)) return INVALID_SET_FILE_POINTER;
  return set_file_position(file, distance);
}

int ReadFile(Handle file, void* buffer, std::uint32_t size) {
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  if (fake::injected_failure(Operation::kRead) || !file_usable(file)) return 0;
  const fake::File& f = fake::files[static_cast<std::size_t>(file->fd)];
  if (file->position + size > f.data.size()) {
    set_last_error(kErrorShortRead);
    return 0;
  }
  std::memcpy(buffer, &f.data[file->position], size);
  fake::transfer_log.push_back({false, file->position});
  file->position += size;
  return 1;
}

int WriteFile(Handle file, const void* buffer, std::uint32_t size) {
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  if (fake::injected_failure(Operation::kWrite) || !file_usable(file)) return 0;
  fake::File& f = fake::files[static_cast<std::size_t>(file->fd)];
  if (file->position + size > f.data.size()) f.data.resize(file->position + size);
  std::memcpy(&f.data[file->position], buffer, size);
  fake::transfer_log.push_back({true, file->position});
  file->position += size;
  return 1;
}

int CloseHandle(Handle handle) {
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  // Events and threads are the real ones, closed the same way.
  const bool file = handle != nullptr && handle->kind == ObjectKind::kFile;
  const int fd = file ? handle->fd : -1;
  if (!object_close(handle)) return 0;
  if (fd >= 0) {
    fake::File& f = fake::files[static_cast<std::size_t>(fd)];
    f.open = false;
    std::vector<unsigned char>().swap(f.data);  // like deletion: space back
  }
  std::vector<Handle>& open = fake::open_handles;
  open.erase(std::remove(open.begin(), open.end(), handle), open.end());
  return 1;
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

void console_print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  char text[4096];
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  fake::output += text;
}

bool console_flush() { return true; }

}  // namespace platform
