/*
 * Puts counting functions into the platform's system-call table so that a test can make a chosen
 * call fail. A call through the table reaches its counted function, which asks fails() and then
 * either reports an error in that call's own way or goes on to the entry saved in next. The
 * records are atomic, but next, counting and the table are switched without a lock, so installing
 * and restoring need the platform idle.
 */
#include "support/failing_calls.h"

#include <cerrno>
#include <cstdint>

#include "support/call_faults.h"
#include "system_calls.h"

namespace support {
namespace {

// Sizes the array of records, so kClockGettime has to stay the last enumerator of Call: a later
// one would index past the end.
constexpr int kCallCount = static_cast<int>(Call::kClockGettime) + 1;

CallFault faults[kCallCount];
// True while the table holds the counted calls; keeps next from being overwritten with them.
bool counting = false;
// What each entry held before counting began; the counted calls go on there.
platform::SystemCalls next = platform::kSystemCalls;

// Counts the call and tells whether it is to fail, with errno set.
bool fails(Call call) {
  std::uint32_t error = 0;
  if (!call_fails(faults[static_cast<int>(call)], &error)) return false;
  errno = static_cast<int>(error);
  return true;
}

int counted_open(const char* path, int flags, mode_t mode) {
  return fails(Call::kOpen) ? -1 : next.open(path, flags, mode);
}
int counted_close(int fd) {
  return fails(Call::kClose) ? -1 : next.close(fd);
}
int counted_unlink(const char* path) {
  return fails(Call::kUnlink) ? -1 : next.unlink(path);
}
int counted_fcntl(int fd, int command, int argument) {
  return fails(Call::kFcntl) ? -1 : next.fcntl(fd, command, argument);
}
ssize_t counted_read(int fd, void* buffer, std::size_t size) {
  return fails(Call::kRead) ? -1 : next.read(fd, buffer, size);
}
ssize_t counted_write(int fd, const void* buffer, std::size_t size) {
  return fails(Call::kWrite) ? -1 : next.write(fd, buffer, size);
}
ssize_t counted_pread(int fd, void* buffer, std::size_t size, off_t offset) {
  return fails(Call::kPread) ? -1 : next.pread(fd, buffer, size, offset);
}
ssize_t counted_pwrite(int fd, const void* buffer, std::size_t size,
                       off_t offset) {
  return fails(Call::kPwrite) ? -1 : next.pwrite(fd, buffer, size, offset);
}
ssize_t counted_getrandom(void* buffer, std::size_t size, unsigned int flags) {
  return fails(Call::kGetrandom) ? -1 : next.getrandom(buffer, size, flags);
}
void* counted_mmap(void* address, std::size_t length, int protection,
                   int flags, int fd, off_t offset) {
  // mmap reports failure as MAP_FAILED, not as a null pointer or -1.
  return fails(Call::kMmap)
             ? MAP_FAILED
             : next.mmap(address, length, protection, flags, fd, offset);
}
int counted_munmap(void* address, std::size_t length) {
  return fails(Call::kMunmap) ? -1 : next.munmap(address, length);
}
int counted_madvise(void* address, std::size_t length, int advice) {
  return fails(Call::kMadvise) ? -1 : next.madvise(address, length, advice);
}
// Reports its failure as its result, not in errno.
int counted_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                           void* (*start)(void*), void* argument) {
  // fails() has just put the chosen code in errno, so that is the code to return.
  if (fails(Call::kPthreadCreate)) return errno;
  return next.pthread_create(thread, attributes, start, argument);
}
int counted_sigaction(int signal_number, const struct sigaction* action,
                      struct sigaction* previous) {
  return fails(Call::kSigaction)
             ? -1
             : next.sigaction(signal_number, action, previous);
}
// Reports its failure as 0 with errno set.
int counted_isatty(int fd) {
  return fails(Call::kIsatty) ? 0 : next.isatty(fd);
}
int counted_clock_gettime(clockid_t clock, timespec* now) {
  return fails(Call::kClockGettime) ? -1 : next.clock_gettime(clock, now);
}

// Filled by position, so the order must be that of the table's members. counted_close and
// counted_isatty have the same type: swapping them would still compile.
constexpr platform::SystemCalls kCountedCalls = {
    counted_open,   counted_close,          counted_unlink,
    counted_fcntl,  counted_read,           counted_write,
    counted_pread,  counted_pwrite,         counted_getrandom,
    counted_mmap,   counted_munmap,         counted_madvise,
    counted_pthread_create, counted_sigaction, counted_isatty,
    counted_clock_gettime};

void forget_faults() {
  for (CallFault& fault : faults) clear_fault(fault);
}

}  // namespace

void count_calls() {
  // A second start would save the counted calls in next, and each would then call itself without
  // end. Returning here also keeps the counts and armed faults.
  if (counting) return;
  forget_faults();
  next = platform::system_calls;
  platform::system_calls = kCountedCalls;
  counting = true;
}

void fail_call(Call call, int nth, int error, bool persistent) {
  // Comes before arming, because starting to count clears every record. If counting already ran
  // and 5 calls were made, nth 2 arms call number 7.
  count_calls();
  arm_fault(faults[static_cast<int>(call)], nth,
            static_cast<std::uint32_t>(error), persistent);
}

int calls_made(Call call) { return faults[static_cast<int>(call)].calls.load(); }

int calls_failed(Call call) {
  return faults[static_cast<int>(call)].failed.load();
}

// Goes back to kSystemCalls, not to what next saved, so an entry the test had put in the table
// itself is dropped too.
void restore_calls() {
  platform::system_calls = platform::kSystemCalls;
  next = platform::kSystemCalls;
  forget_faults();
  counting = false;
}

}  // namespace support
