// Scratch files on POSIX. The file position lives in the handle and every
// transfer is one pread or pwrite at it, so positioning costs no system
// call of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "file_position.h"
#include "files.h"
#include "object_table.h"
#include "named_creates.h"
#include "statx_fields.h"
#include "system_calls.h"

namespace platform {
namespace {

// Moves the whole block, resuming after partial transfers, and advances the
// position past it. Returns the bytes moved; fewer than size means failure,
// with last error set and the position left where it was. A rest that
// direct I/O refuses (EINVAL: it starts off a sector boundary) fails as the
// short transfer it is.
template <typename Transfer>
std::uint32_t transfer_all(Object* file, std::uint32_t size,
                           std::uint32_t cause_at_end, Transfer transfer) {
  std::uint32_t done = 0;
  while (done < size) {
    const ssize_t moved = transfer(done, file->position + done);
    if (moved > 0) {
      done += static_cast<std::uint32_t>(moved);
    } else {
      const bool rest_refused = moved < 0 && errno == EINVAL && done > 0;
      set_last_error(moved < 0 && !rest_refused
                         ? static_cast<std::uint32_t>(errno)
                         : cause_at_end);
      break;
    }
  }
  if (done == size) file->position += done;
  return done;
}

constexpr std::size_t kPathLimit = 4096;  // PATH_MAX on Linux

// The directory part of name: "." when it has none, "/" for a name at the
// root. False when it does not fit.
bool directory_of(const char* name, char (&directory)[kPathLimit]) {
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) {
    std::strcpy(directory, ".");
    return true;
  }
  const auto length =
      slash == name ? std::size_t{1} : static_cast<std::size_t>(slash - name);
  if (length >= kPathLimit) return false;
  std::memcpy(directory, name, length);
  directory[length] = '\0';
  return true;
}

// EINVAL from the open itself is how Linux refuses O_DIRECT on a file
// system without it.
std::uint32_t open_cause(int error) {
  return error == EINVAL ? kErrorDirectIoUnsupported
                         : static_cast<std::uint32_t>(error);
}

// Some file systems take an O_DIRECT open and serve the file from the page
// cache all the same: ext4 mounted with data=journal. Where the kernel
// reports direct I/O alignment for the file with a memory alignment of 0,
// direct I/O is not there. Where it reports nothing (older kernels, btrfs,
// tmpfs, FUSE), the open's word stands. At worst a file system on a mount
// of id 0 (statx_fields.h) is judged by its open alone, as on older
// kernels.
bool direct_io_only_in_name(int fd) {
  constexpr unsigned int kAsked = kStatxDirectIoAlign | kStatxMountId;
  struct statx status {};
  if (system_calls.statx(fd, "", AT_EMPTY_PATH, kAsked, &status) != 0 ||
      (status.stx_mask & kAsked) != kAsked ||
      statx_field<std::uint64_t>(status, kStatxMountIdAt) == 0) {
    return false;
  }
  return statx_field<std::uint32_t>(status, kStatxDirectIoMemoryAlignAt) == 0;
}

// The new file's descriptor, once no name can be left behind: refused if
// direct I/O is only in name, then moved above the standard streams.
Handle take_descriptor(Object* file, int fd) {
  if (direct_io_only_in_name(fd)) {
    system_calls.close(fd);
    return object_failed_open(file, kErrorDirectIoUnsupported);
  }
  const int moved = above_standard_streams(fd);
  if (moved < 0) {
    return object_failed_open(file, static_cast<std::uint32_t>(errno));
  }
  object_attach(file, moved);
  return file;
}

// Creates the name and takes it away again at once, before anything else
// can fail. Only a new file: one that is already there may be a user's, or
// another worker's.
Handle open_then_unlink(Object* file, const char* name) {
  sigset_t saved;
  named_create_begins(&saved);
  const int fd = sys_open_anywhere(
      name, O_RDWR | O_CREAT | O_EXCL | O_DIRECT | O_CLOEXEC, 0600);
  const int error = errno;
  // With O_EXCL the name is this call's own unless the open found it
  // there. An open may also fail after creating the file: ramfs refuses
  // O_DIRECT only then.
  const bool made = fd >= 0 || error != EEXIST;
  const int unlinked = made ? system_calls.unlink(name) : 0;
  const int unlink_error = errno;
  named_create_ends(&saved);
  if (fd < 0) return object_failed_open(file, open_cause(error));
  if (unlinked != 0) {
    system_calls.close(fd);
    return object_failed_open(file, static_cast<std::uint32_t>(unlink_error));
  }
  return take_descriptor(file, fd);
}

}  // namespace

Handle CreateFileA(const char* name) {
  Object* file = object_new(ObjectKind::kFile);
  if (file == nullptr) return nullptr;
  char directory[kPathLimit];
  if (!directory_of(name, directory)) {
    return object_failed_open(file, ENAMETOOLONG);
  }
  // Made without a name, so there is no moment at which a kill could leave
  // it behind; O_EXCL keeps it from ever being linked in later.
  const int fd = sys_open_anywhere(
      directory, O_RDWR | O_TMPFILE | O_EXCL | O_DIRECT | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    // This file system (or kernel) has no nameless files.
    return open_then_unlink(file, name);
  }
  if (fd < 0) return object_failed_open(file, open_cause(errno));
  return take_descriptor(file, fd);
}

std::uint32_t SetFilePointer(Handle handle, std::int32_t distance) {
  return set_position(handle, distance);
}

int ReadFile(Handle handle, void* buffer, std::uint32_t size) {
  Object* file = usable_file(handle);
  if (file == nullptr) return 0;
  const int fd = static_cast<int>(file->system);
  auto* bytes = static_cast<char*>(buffer);
  const std::uint32_t done = transfer_all(
      file, size, kErrorShortRead, [&](std::uint32_t offset, std::uint64_t at) {
        return sys_pread(fd, bytes + offset, size - offset,
                         static_cast<off_t>(at));
      });
  return done == size ? 1 : 0;
}

int WriteFile(Handle handle, const void* buffer, std::uint32_t size) {
  Object* file = usable_file(handle);
  if (file == nullptr) return 0;
  const int fd = static_cast<int>(file->system);
  const auto* bytes = static_cast<const char*>(buffer);
  const std::uint32_t done =
      transfer_all(file, size, kErrorShortWrite,
                   [&](std::uint32_t offset, std::uint64_t at) {
                     return sys_pwrite(fd, bytes + offset, size - offset,
                                       static_cast<off_t>(at));
                   });
  return done == size ? 1 : 0;
}

int file_descriptor(Handle handle) {
  const Object* file = usable_file(handle);
  return file == nullptr ? -1 : static_cast<int>(file->system);
}

int CloseHandle(Handle handle) {
  // Events and threads close here too; only a file has a descriptor.
  SystemHandle descriptor = kNoSystemHandle;
  if (!object_close(handle, &descriptor)) return 0;
  // The descriptor is gone even when close reports an error; never retry.
  if (descriptor != kNoSystemHandle &&
      system_calls.close(static_cast<int>(descriptor)) != 0) {
    set_last_error(static_cast<std::uint32_t>(errno));
    return 0;
  }
  return 1;
}

}  // namespace platform
