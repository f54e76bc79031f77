// The POSIX platform's part of the object table (object_table.h): its lock, and
// the per-thread last error, in errno values.
#include <cerrno>
#include <mutex>

#include "object_table.h"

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
