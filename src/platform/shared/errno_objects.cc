// The hooks (hooks.h) of the platforms whose last-error codes are errno
// values, the POSIX one and the in-memory fake: the object table's lock, a
// mutex; EMFILE and EBADF for a full table and a bad handle; and the
// calling thread's last error, kept by the platform itself.
#include <cerrno>
#include <mutex>

#include "hooks.h"
#include "platform/platform.h"

namespace platform {
namespace {

std::mutex table_mutex;
thread_local std::uint32_t last_error = 0;

}  // namespace

const std::uint32_t kErrorTooManyObjects = EMFILE;
const std::uint32_t kErrorNotAHandle = EBADF;

void lock_objects() { table_mutex.lock(); }
void unlock_objects() { table_mutex.unlock(); }

void set_last_error(std::uint32_t code) { last_error = code; }

std::uint32_t GetLastError() { return last_error; }

}  // namespace platform
