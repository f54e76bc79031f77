#include "stack_room.h"

#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "system_calls.h"

namespace platform {

StackRoom main_stack_room() {
  StackRoom room{0, 0, SIZE_MAX};
  if (getpid() != static_cast<pid_t>(syscall(SYS_gettid))) return room;
  rlimit limit{};
  // A limit beyond the address space (1 TiB on a 32-bit system) is none.
  if (system_calls.getrlimit(RLIMIT_STACK, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > SIZE_MAX) {
    return room;
  }
  // The kernel puts the program's file name at the very top of the stack,
  // one pointer below its end; getauxval hands its address as an integer.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  const std::uintptr_t page = getauxval(AT_PAGESZ);
  if (name == nullptr || page == 0) return room;
  const std::uintptr_t top =
      reinterpret_cast<std::uintptr_t>(name) + std::strlen(name) + 1 +
      sizeof(void*);
  const auto here =
      reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here >= top) return room;
  room.limit = static_cast<std::size_t>(limit.rlim_cur);
  room.used = static_cast<std::size_t>(top - here);
  // The stack grows in whole pages, from the page that holds its top, and
  // the limit is cut down to whole pages.
  const std::uintptr_t end = (top + page - 1) / page * page;
  const std::uintptr_t allowed = room.limit / page * page;
  const std::uintptr_t lowest = allowed < end ? end - allowed : 0;
  room.available = here > lowest ? static_cast<std::size_t>(here - lowest) : 0;
  return room;
}

}  // namespace platform
