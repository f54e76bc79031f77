// The fake's scratch files: byte vectors, one per CreateFileA, with the
// position kept in the handle (shared/file_position.h). A closed file
// gives its memory back, as a deleted one gives its space.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "fake/state.h"
#include "file_position.h"

namespace fake {
namespace {

using platform::Handle;

// By file number; a closed one is empty.
std::deque<std::vector<unsigned char>> files;
std::vector<std::string> names;
std::vector<Handle> created_handles;
std::vector<Transfer> transfer_log;
std::atomic<void (*)(Handle)> close_observer{nullptr};

// With state_mutex held: a new open, empty file, or nullptr when the table
// of handles is full.
Handle new_file() {
  Handle file = platform::object_new(platform::ObjectKind::kFile);
  if (file == nullptr) return nullptr;
  files.emplace_back();
  platform::object_attach(file,
                          static_cast<platform::SystemHandle>(files.size() - 1));
  return file;
}

// With state_mutex held: the file behind a handle whose open succeeded, or
// nullptr with the reason (the failed open's own cause, or EBADF).
std::vector<unsigned char>* usable(Handle handle) {
  if (platform::usable_file(handle) == nullptr) return nullptr;
  return &files[static_cast<std::size_t>(handle->system)];
}

const std::vector<unsigned char>& data_of(Handle handle) {
  return files[static_cast<std::size_t>(handle->system)];
}

// With state_mutex held: file number file has been closed.
void file_closed(int file) {
  std::vector<unsigned char>().swap(files[static_cast<std::size_t>(file)]);
}

}  // namespace

void forget_files() {
  files.clear();
  names.clear();
  created_handles.clear();
  transfer_log.clear();
  close_observer = nullptr;
}

void on_file_close(void (*observer)(Handle file)) { close_observer = observer; }

Handle file_with_bytes(std::vector<unsigned char> bytes) {
  std::lock_guard<std::mutex> hold(state_mutex);
  Handle file = new_file();
  if (file != nullptr) files.back() = std::move(bytes);
  return file;
}

std::vector<unsigned char> bytes_of(Handle file, std::uint64_t offset,
                                    std::uint64_t size) {
  std::lock_guard<std::mutex> hold(state_mutex);
  const std::vector<unsigned char>& data = data_of(file);
  if (offset > data.size() || size > data.size() - offset) return {};
  const auto start = data.begin() + static_cast<std::ptrdiff_t>(offset);
  return std::vector<unsigned char>(start,
                                    start + static_cast<std::ptrdiff_t>(size));
}

std::uint64_t size_of(Handle file) {
  std::lock_guard<std::mutex> hold(state_mutex);
  return data_of(file).size();
}

std::vector<Transfer> transfers() {
  std::lock_guard<std::mutex> hold(state_mutex);
  return transfer_log;
}

std::vector<std::string> created_names() {
  std::lock_guard<std::mutex> hold(state_mutex);
  return names;
}

Handle created_file(int nth) {
  std::lock_guard<std::mutex> hold(state_mutex);
  if (nth < 0 || static_cast<std::size_t>(nth) >= created_handles.size()) {
    return nullptr;
  }
  return created_handles[static_cast<std::size_t>(nth)];
}

}  // namespace fake

namespace platform {

using fake::Operation;

Handle CreateFileA(const char* name) {
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  fake::names.emplace_back(name);
  Handle file = nullptr;
  if (fake::injected_failure(Operation::kCreateFile)) {
    // As on a real system: the handle exists and keeps the cause.
    const std::uint32_t cause = GetLastError();
    file = object_new(ObjectKind::kFile);
    if (file != nullptr) object_failed_open(file, cause);
  } else {
    file = fake::new_file();
  }
  fake::created_handles.push_back(file);
  return file;
}

std::uint32_t SetFilePointer(Handle file, std::int32_t distance) {
  if (fake::injected_failure(Operation::kSeek)) return INVALID_SET_FILE_POINTER;
  return set_position(file, distance);
}

int ReadFile(Handle file, void* buffer, std::uint32_t size) {
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  if (fake::injected_failure(Operation::kRead)) return 0;
  const std::vector<unsigned char>* data = fake::usable(file);
  if (data == nullptr) return 0;
  if (file->position + size > data->size()) {
    set_last_error(kErrorShortRead);
    return 0;
  }
  std::memcpy(buffer, data->data() + file->position, size);
  fake::transfer_log.push_back({false, file->position});
  file->position += size;
  return 1;
}

int WriteFile(Handle file, const void* buffer, std::uint32_t size) {
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  if (fake::injected_failure(Operation::kWrite)) return 0;
  std::vector<unsigned char>* data = fake::usable(file);
  if (data == nullptr) return 0;
  if (file->position + size > data->size()) data->resize(file->position + size);
  std::memcpy(data->data() + file->position, buffer, size);
  fake::transfer_log.push_back({true, file->position});
  file->position += size;
  return 1;
}

// Events and threads close here too; only a file has a number.
int CloseHandle(Handle handle) {
  if (auto* observer = fake::close_observer.load()) {
    // Without the lock, which the observer takes to read the file; the
    // last error as it was, as for any close.
    const std::uint32_t kept = GetLastError();
    if (usable_file(handle) != nullptr) observer(handle);
    set_last_error(kept);
  }
  std::lock_guard<std::mutex> hold(fake::state_mutex);
  const bool failing = fake::injected_failure(Operation::kCloseHandle);
  const std::uint32_t injected = GetLastError();
  SystemHandle file = kNoSystemHandle;
  if (!object_close(handle, &file)) {
    if (failing) set_last_error(injected);
    return 0;
  }
  if (file != kNoSystemHandle) fake::file_closed(static_cast<int>(file));
  return failing ? 0 : 1;
}

}  // namespace platform
