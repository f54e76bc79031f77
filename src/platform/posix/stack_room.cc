#include "stack_room.h"

#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "console.h"
#include "system_calls.h"

namespace platform {
namespace {

// The main thread's stack grows only as far as the stack size limit lets
// it, and past that the kernel ends the process with SIGSEGV and no word.
// A run's deepest calls (the report's formatting) take about 10 KiB below
// main; a signal's handler on top of them adds its frame and the kernel's
// (3.3 KiB with AVX-512 state).
constexpr std::size_t kStackNeeded = std::size_t{16} * 1024;

// Appends value in decimal at *end.
void append_decimal(std::size_t value, char** end) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *(*end)++ = digits[--count];
}

void append_text(const char* text, char** end) {
  while (*text != '\0') *(*end)++ = *text++;
}

}  // namespace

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

// Built by hand: the formatting functions take stack of their own.
void require_stack_room() {
  const StackRoom room = main_stack_room();
  if (room.available >= kStackNeeded) return;
  char line[160];
  char* end = line;
  append_text("Panic! The stack size limit of ", &end);
  append_decimal(room.limit / 1024, &end);
  append_text(" KiB is too small: this program needs ", &end);
  append_decimal((room.used + kStackNeeded + 1023) / 1024, &end);
  append_text(" KiB\r\n\r\n", &end);
  write_to_output(line, static_cast<std::size_t>(end - line));
  _exit(1);
}

}  // namespace platform
