// Scratch files on POSIX. The file position lives in the handle and every
// transfer is one pread or pwrite at it, so positioning costs no system
// call of its own.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/object.h"

namespace platform {
namespace {

Handle failed_file(Object* file, std::uint32_t cause) {
  file->fd = -1;
  file->open_error = cause;
  set_last_error(cause);
  return file;
}

// Moves the whole block, resuming after signals and partial transfers.
// Returns the bytes moved; fewer than size means failure, with last error
// set.
template <typename Transfer>
std::uint32_t transfer_all(Handle file, std::uint32_t size,
                           std::uint32_t cause_at_end, Transfer transfer) {
  std::uint32_t done = 0;
  while (done < size) {
    const ssize_t moved = transfer(done, file->position + done);
    if (moved > 0) {
      done += static_cast<std::uint32_t>(moved);
    } else if (moved < 0 && errno == EINTR) {
      continue;
    } else {
      set_last_error(moved < 0 ? static_cast<std::uint32_t>(errno)
                               : cause_at_end);
      break;
    }
  }
  file->position += done;
  return done;
}

}  // namespace

Handle CreateFileA(const char* name) {
  Object* file = object_new(ObjectKind::kFile);
  if (file == nullptr) return nullptr;
  int fd;
  do {
    fd = open(name, O_RDWR | O_CREAT | O_TRUNC | O_DIRECT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno != EINVAL) {
      return failed_file(file, static_cast<std::uint32_t>(errno));
    }
    // A file system without direct I/O refuses the open only after it has
    // created the file; take the name away again.
    unlink(name);
    return failed_file(file, kErrorDirectIoUnsupported);
  }
  if (unlink(name) != 0) {
    const auto cause = static_cast<std::uint32_t>(errno);
    close(fd);
    return failed_file(file, cause);
  }
  file->fd = fd;
  return file;
}

std::uint32_t SetFilePointer(Handle file, std::int32_t distance) {
  if (!file_usable(file)) return INVALID_SET_FILE_POINTER;
  if (distance < 0) {
    set_last_error(EINVAL);
    return INVALID_SET_FILE_POINTER;
  }
  file->position = static_cast<std::uint64_t>(distance);
  return static_cast<std::uint32_t>(distance);
}

int ReadFile(Handle file, void* buffer, std::uint32_t size) {
  if (!file_usable(file)) return 0;
  auto* bytes = static_cast<char*>(buffer);
  const std::uint32_t done = transfer_all(
      file, size, kErrorShortRead, [&](std::uint32_t offset, std::uint64_t at) {
        return pread(file->fd, bytes + offset, size - offset,
                     static_cast<off_t>(at));
      });
  return done == size ? 1 : 0;
}

int WriteFile(Handle file, const void* buffer, std::uint32_t size) {
  if (!file_usable(file)) return 0;
  const auto* bytes = static_cast<const char*>(buffer);
  const std::uint32_t done = transfer_all(
      file, size, kErrorShortWrite, [&](std::uint32_t offset, std::uint64_t at) {
        return pwrite(file->fd, bytes + offset, size - offset,
                      static_cast<off_t>(at));
      });
  return done == size ? 1 : 0;
}

int CloseHandle(Handle file) {
  if (file == nullptr || file->kind != ObjectKind::kFile) {
    set_last_error(EBADF);
    return 0;
  }
  const int fd = file->fd;
  object_free(file);
  // The descriptor is gone even when close reports an error; never retry.
  if (fd >= 0 && close(fd) != 0) {
    set_last_error(static_cast<std::uint32_t>(errno));
    return 0;
  }
  return 1;
}

}  // namespace platform
