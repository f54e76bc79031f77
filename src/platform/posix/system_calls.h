// Internal to the platform layer: every call the POSIX platform makes into
// the kernel goes through the one table below, with those of the C
// library's that stand for one (localtime_r reads the zone's file). A test
// faults them through it (tests/support/system_call_faults.h): counts an
// entry's calls, fails the nth, or puts a function of its own in (to cut a
// transfer short), and puts the system's back from kSystemCalls
// afterwards. Unlike interposing on the C library, this works in a fully
// static program too. Left out are calls that only tell the process facts
// that cannot fail (getpid, gettid, getauxval, sysconf) and _exit.
//
// The platform calls the entries through the sys_* functions, which retry
// a call interrupted by a signal, here and nowhere else. close is never
// retried: Linux has released the descriptor even when close reports EINTR.
#ifndef QUILLAVERDIN_PLATFORM_SYSTEM_CALLS_H
#define QUILLAVERDIN_PLATFORM_SYSTEM_CALLS_H

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace platform {

// open and fcntl take their last argument through "...", which a table
// entry cannot; these pass it on.
inline int open_with_mode(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
inline int fcntl_with_argument(int fd, int command, int argument) {
  return ::fcntl(fd, command, argument);
}
// glibc declares the resource as an enumeration of its own; the entries
// take the RLIMIT_* value as an int.
inline int get_limit(int resource, rlimit* limit) {
  return ::getrlimit(static_cast<decltype(RLIMIT_STACK)>(resource), limit);
}
inline int set_limit(int resource, const rlimit* limit) {
  return ::setrlimit(static_cast<decltype(RLIMIT_STACK)>(resource), limit);
}

// The entries' calling convention, for the tests' stand-ins: the C one.
#define QUILLAVERDIN_SYSTEM_CALL

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  int (*unlink)(const char* path);
  int (*fcntl)(int fd, int command, int argument);
  ssize_t (*read)(int fd, void* buffer, std::size_t size);
  ssize_t (*write)(int fd, const void* buffer, std::size_t size);
  ssize_t (*pread)(int fd, void* buffer, std::size_t size, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buffer, std::size_t size,
                    off_t offset);
  int (*statx)(int directory_fd, const char* path, int flags,
               unsigned int mask, struct statx* status);
  ssize_t (*getrandom)(void* buffer, std::size_t size, unsigned int flags);
  void* (*mmap)(void* address, std::size_t length, int protection, int flags,
                int fd, off_t offset);
  int (*munmap)(void* address, std::size_t length);
  int (*madvise)(void* address, std::size_t length, int advice);
  int (*pthread_create)(pthread_t* thread, const pthread_attr_t* attributes,
                        void* (*start)(void*), void* argument);
  int (*sched_yield)();
  int (*sigaction)(int signal_number, const struct sigaction* action,
                   struct sigaction* previous);
  int (*pthread_sigmask)(int how, const sigset_t* set, sigset_t* previous);
  int (*raise)(int signal_number);
  int (*getrlimit)(int resource, rlimit* limit);
  int (*setrlimit)(int resource, const rlimit* limit);
  int (*isatty)(int fd);
  int (*poll)(pollfd* fds, nfds_t count, int timeout_ms);
  int (*ppoll)(pollfd* fds, nfds_t count, const timespec* timeout,
               const sigset_t* mask);
  int (*clock_gettime)(clockid_t clock, timespec* now);
  time_t (*time)(time_t* now);
  tm* (*localtime_r)(const time_t* now, tm* local);
};

inline constexpr SystemCalls kSystemCalls = {
    open_with_mode,   ::close,           ::unlink,    fcntl_with_argument,
    ::read,           ::write,           ::pread,     ::pwrite,
    ::statx,          ::getrandom,       ::mmap,      ::munmap,
    ::madvise,        ::pthread_create,  ::sched_yield, ::sigaction,
    ::pthread_sigmask, ::raise,          get_limit,   set_limit,
    ::isatty,         ::poll,            ::ppoll,     ::clock_gettime,
    ::time,           ::localtime_r};

inline SystemCalls system_calls = kSystemCalls;

// Repeats call while it fails with EINTR; for calls that report failure as
// -1 with errno.
template <typename Call>
auto retry_interrupted(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// The open alone: the descriptor may be 0, 1 or 2 where one of those is
// closed. Only for a caller that must act between the open and
// above_standard_streams, which it then calls itself.
inline int sys_open_anywhere(const char* path, int flags, mode_t mode) {
  return retry_interrupted(
      [&] { return system_calls.open(path, flags, mode); });
}

// Every descriptor the platform opens lies above standard input, output
// and error. Where the program was started with one of them closed, a file
// of its own with that number would receive console text; the stream stays
// closed instead, and printing to it fails as it should. Takes fd over and
// returns the descriptor to use: fd itself, its copy above standard error,
// or -1 with errno (a failed open's -1 passes through).
inline int above_standard_streams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved =
      system_calls.fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  // EINVAL: the descriptor limit is 3 or less, so no number above standard
  // error is allowed at all. That is the limit on open files, and must not
  // read as the EINVAL of an open.
  const int error = moved < 0 && errno == EINVAL ? EMFILE : errno;
  system_calls.close(fd);
  errno = error;
  return moved;
}

inline int sys_open(const char* path, int flags, mode_t mode) {
  return above_standard_streams(sys_open_anywhere(path, flags, mode));
}

inline ssize_t sys_read(int fd, void* buffer, std::size_t size) {
  return retry_interrupted(
      [&] { return system_calls.read(fd, buffer, size); });
}

inline ssize_t sys_write(int fd, const void* buffer, std::size_t size) {
  return retry_interrupted(
      [&] { return system_calls.write(fd, buffer, size); });
}

inline ssize_t sys_pread(int fd, void* buffer, std::size_t size,
                         off_t offset) {
  return retry_interrupted(
      [&] { return system_calls.pread(fd, buffer, size, offset); });
}

inline ssize_t sys_pwrite(int fd, const void* buffer, std::size_t size,
                          off_t offset) {
  return retry_interrupted(
      [&] { return system_calls.pwrite(fd, buffer, size, offset); });
}

inline ssize_t sys_getrandom(void* buffer, std::size_t size,
                             unsigned int flags) {
  return retry_interrupted(
      [&] { return system_calls.getrandom(buffer, size, flags); });
}

// The monotonic clock in nanoseconds. Async-signal-safe.
inline std::int64_t monotonic_nanoseconds() {
  timespec now{};
  system_calls.clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_SYSTEM_CALLS_H
