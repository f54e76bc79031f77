#include "stack_room.h"

#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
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

// Below the argument and environment strings the kernel moves the start of
// the stack down by a random amount, less than 8 KiB on x86 and less than a
// page elsewhere, cut to 16 bytes; then come the platform's name and the 16
// random bytes of AT_RANDOM. Counted at its largest, that shift makes the
// need the same in every run of one command line, so that a refusal names a
// need that is enough however the next run falls. Between the shift and the
// program's first argument there may also lie the arguments of a loader
// that runs the program by name (ld.so PROGRAM; under 100 bytes for
// Debian's i386 cross loader with its --library-path): half a KiB is ample
// for those and the rest.
constexpr std::uintptr_t kMostShiftOnX86 = 8192;
constexpr std::uintptr_t kBelowShift = 512;

// Where the string at text ends: the address after its terminator.
std::uintptr_t string_end(const char* text) {
  return reinterpret_cast<std::uintptr_t>(text) + std::strlen(text) + 1;
}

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
  StackRoom room{0, SIZE_MAX, 0};
  if (getpid() != static_cast<pid_t>(syscall(SYS_gettid))) return room;
  rlimit limit{};
  // A limit beyond the address space (1 TiB on a 32-bit system) is none.
  if (system_calls.getrlimit(RLIMIT_STACK, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > SIZE_MAX) {
    return room;
  }
  // The kernel puts the file name it ran at the very top of the stack, one
  // pointer below its end, right above the last environment string;
  // getauxval hands its address as an integer. A loader run by name
  // (ld.so PROGRAM) points AT_EXECFN at the program's name among the
  // arguments instead, below the environment: there the name at the top is
  // the string after the environment's last.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  const std::uintptr_t page = getauxval(AT_PAGESZ);
  if (name == nullptr || page == 0) return room;
  std::uintptr_t top = string_end(name) + sizeof(void*);
  std::size_t count = 0;
  while (environ != nullptr && environ[count] != nullptr) ++count;
  if (count > 0) {
    const std::uintptr_t after = string_end(environ[count - 1]);
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (after > top) top = string_end(reinterpret_cast<const char*>(after));
  }
  const auto here =
      reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  // The kernel counts the stack in whole pages from the end of the page
  // that holds its top, and cuts the limit down to whole pages.
  const std::uintptr_t end = (top + page - 1) / page * page;
  if (here >= end) return room;
  // The lowest string is the first argument's (the C library keeps its
  // address); between it and AT_RANDOM lies the shift as this run has it.
  // Where either cannot be found there, the shift is counted on top of the
  // room used: more than the need, never less.
  const auto first = reinterpret_cast<std::uintptr_t>(program_invocation_name);
  const std::uintptr_t random_bytes = getauxval(AT_RANDOM);
  const std::uintptr_t shift =
      here < random_bytes && random_bytes < first && first < top
          ? first - random_bytes
          : 0;
  const std::uintptr_t most =
      (page > kMostShiftOnX86 ? page : kMostShiftOnX86) + kBelowShift;
  const std::uintptr_t need =
      end - here - shift + (shift > most ? shift : most) + kStackNeeded;
  room.limit = static_cast<std::size_t>(limit.rlim_cur);
  room.allowed = room.limit / page * page;
  room.need = static_cast<std::size_t>((need + page - 1) / page * page);
  return room;
}

// Built by hand: the formatting functions take stack of their own.
void require_stack_room() {
  const StackRoom room = main_stack_room();
  if (room.need <= room.allowed) return;
  char line[160];
  char* end = line;
  append_text("Panic! The stack size limit of ", &end);
  append_decimal(room.limit / 1024, &end);
  append_text(" KiB is too small: this program needs ", &end);
  // Whole pages are whole KiB.
  append_decimal(room.need / 1024, &end);
  append_text(" KiB\r\n\r\n", &end);
  write_to_output(line, static_cast<std::size_t>(end - line));
  _exit(1);
}

}  // namespace platform
