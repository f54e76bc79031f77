// Scratch files on Windows: the system keeps the position and moves the data
// synchronously; the record keeps a copy of the position, so that a
// transfer that fails part way can put it back.
#include "objects.h"
#include "system_calls.h"

namespace platform {
namespace {

// Moves the system's position back to an absolute 64-bit offset the file
// had before; it cannot fail where it succeeded before.
void seek_back(HANDLE native, std::uint64_t position) {
  LONG high = static_cast<LONG>(position >> 32);
  system_calls.SetFilePointer(native, static_cast<LONG>(position), &high,
                              FILE_BEGIN);
}

// Moves the whole block, going on after a partial transfer, and advances
// the position past it. A transfer that ends early (at the end of the file,
// or with a rest that an unbuffered file refuses because it is no whole
// sector: ERROR_INVALID_PARAMETER) fails with cause_at_end; any failure
// leaves the position where it was.
template <typename Transfer>
int transfer_all(Handle handle, std::uint32_t size, DWORD cause_at_end,
                 Transfer transfer) {
  Object* file = usable_file(handle);
  if (file == nullptr) return 0;
  std::uint32_t done = 0;
  DWORD cause = NO_ERROR;
  while (done < size) {
    DWORD moved = 0;
    if (!transfer(native_of(file), done, size - done, &moved)) {
      const DWORD error = ::GetLastError();
      const bool rest_refused = done > 0 && error == ERROR_INVALID_PARAMETER;
      cause = rest_refused ? cause_at_end : error;
      break;
    }
    if (moved == 0) {
      cause = cause_at_end;
      break;
    }
    done += moved;
  }
  if (done == size) {
    file->position += size;
    return 1;
  }
  seek_back(native_of(file), file->position);
  ::SetLastError(cause);
  return 0;
}

}  // namespace

Handle CreateFileA(const char* name) {
  Object* file = object_new(ObjectKind::kFile);
  if (file == nullptr) return nullptr;
  // CREATE_NEW: a file already there under this name may be a user's, or
  // another worker's, and is never opened, let alone truncated.
  const HANDLE native = system_calls.CreateFileA(
      name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_FLAG_NO_BUFFERING | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (native == INVALID_HANDLE_VALUE) {
    return object_failed_open(file, ::GetLastError());
  }
  object_attach(file, system_handle(native));
  return file;
}

std::uint32_t SetFilePointer(Handle handle, std::int32_t distance) {
  Object* file = usable_file(handle);
  if (file == nullptr) return INVALID_SET_FILE_POINTER;
  // Without a high part a negative distance is refused
  // (ERROR_NEGATIVE_SEEK) and any other result is the new position.
  const DWORD position = system_calls.SetFilePointer(native_of(file), distance,
                                                     nullptr, FILE_BEGIN);
  if (position == win32::kInvalidSetFilePointer) {
    return INVALID_SET_FILE_POINTER;
  }
  file->position = position;
  return position;
}

int ReadFile(Handle file, void* buffer, std::uint32_t size) {
  auto* bytes = static_cast<char*>(buffer);
  return transfer_all(
      file, size, kErrorShortRead,
      [&](HANDLE native, std::uint32_t offset, DWORD rest, DWORD* moved) {
        return system_calls.ReadFile(native, bytes + offset, rest, moved,
                                     nullptr);
      });
}

int WriteFile(Handle file, const void* buffer, std::uint32_t size) {
  const auto* bytes = static_cast<const char*>(buffer);
  return transfer_all(
      file, size, kErrorShortWrite,
      [&](HANDLE native, std::uint32_t offset, DWORD rest, DWORD* moved) {
        return system_calls.WriteFile(native, bytes + offset, rest, moved,
                                      nullptr);
      });
}

// Events and threads close here too.
int CloseHandle(Handle handle) {
  SystemHandle system = kNoSystemHandle;
  if (!object_close(handle, &system)) return 0;
  // A file is deleted here, at the last close of its handle.
  if (system != kNoSystemHandle &&
      !system_calls.CloseHandle(native_handle(system))) {
    return 0;
  }
  return 1;
}

}  // namespace platform
