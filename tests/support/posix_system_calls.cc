// Every entry of the POSIX platform's table of system calls, for
// support/system_call_faults.h, with the way each reports a failure.
#include <sys/mman.h>

#include <cerrno>
#include <ctime>
#include <iterator>

#include "support/counted_calls.h"

namespace support {
namespace {

using platform::SystemCalls;

// -1 with errno: most calls.
template <typename Result>
Result minus_one(std::uint32_t error) {
  errno = static_cast<int>(error);
  return static_cast<Result>(-1);
}

// Callers of mmap compare its result with MAP_FAILED, so a null pointer here would pass for a
// mapping at address zero and the fault would go unnoticed.
void* map_failed(std::uint32_t error) {
  errno = static_cast<int>(error);
  return MAP_FAILED;
}

// The pthread functions give the error as their result.
int error_number(std::uint32_t error) { return static_cast<int>(error); }

// isatty answers 1 or 0, so its failure is 0; minus_one would give a nonzero result, which reads
// as "is a terminal".
int not_a_terminal(std::uint32_t error) {
  errno = static_cast<int>(error);
  return 0;
}

// localtime_r returns a pointer to the filled tm, so null is its only way to report failure.
tm* no_local_time(std::uint32_t error) {
  errno = static_cast<int>(error);
  return nullptr;
}

}  // namespace

// Each row pairs a member of SystemCalls with the function that fakes its failure, and repeats the
// member's name as text. The failure function must match the way that call reports errors: ssize_t
// for read and getrandom, time_t for time, the error itself for the two pthread calls.
const CountedEntry kCountedEntries[] = {
    counted<&SystemCalls::open, minus_one<int>>("open"),
    counted<&SystemCalls::close, minus_one<int>>("close"),
    counted<&SystemCalls::unlink, minus_one<int>>("unlink"),
    counted<&SystemCalls::fcntl, minus_one<int>>("fcntl"),
    counted<&SystemCalls::read, minus_one<ssize_t>>("read"),
    counted<&SystemCalls::write, minus_one<ssize_t>>("write"),
    counted<&SystemCalls::pread, minus_one<ssize_t>>("pread"),
    counted<&SystemCalls::pwrite, minus_one<ssize_t>>("pwrite"),
    counted<&SystemCalls::statx, minus_one<int>>("statx"),
    counted<&SystemCalls::getrandom, minus_one<ssize_t>>("getrandom"),
    counted<&SystemCalls::mmap, map_failed>("mmap"),
    counted<&SystemCalls::munmap, minus_one<int>>("munmap"),
    counted<&SystemCalls::madvise, minus_one<int>>("madvise"),
    counted<&SystemCalls::pthread_create, error_number>("pthread_create"),
    counted<&SystemCalls::sched_yield, minus_one<int>>("sched_yield"),
    counted<&SystemCalls::sigaction, minus_one<int>>("sigaction"),
    counted<&SystemCalls::pthread_sigmask, error_number>("pthread_sigmask"),
    counted<&SystemCalls::raise, minus_one<int>>("raise"),
    counted<&SystemCalls::getrlimit, minus_one<int>>("getrlimit"),
    counted<&SystemCalls::setrlimit, minus_one<int>>("setrlimit"),
    counted<&SystemCalls::isatty, not_a_terminal>("isatty"),
    counted<&SystemCalls::poll, minus_one<int>>("poll"),
    counted<&SystemCalls::ppoll, minus_one<int>>("ppoll"),
    counted<&SystemCalls::clock_gettime, minus_one<int>>("clock_gettime"),
    counted<&SystemCalls::time, minus_one<time_t>>("time"),
    counted<&SystemCalls::localtime_r, no_local_time>("localtime_r"),
};

// The length comes from the array, so a new row needs no second edit here. The assertion below
// counts by size, which works while SystemCalls holds nothing but function pointers.
const std::size_t kCountedEntryCount = std::size(kCountedEntries);

// An entry added to the table and not here would go uncounted.
static_assert(sizeof(SystemCalls) ==
                  std::size(kCountedEntries) * sizeof(void (*)()),
              "every entry of the table, once");

// One assignment restores the whole table, so the caller need not know which entries were
// replaced.
void put_the_systems_calls_back() {
  platform::system_calls = platform::kSystemCalls;
}

}  // namespace support
