# What the target processor and its toolchain need, found by asking the
# compiler rather than by the name of the processor: a -m32 build on an
# x86-64 host and a cross build must both get it right.

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

# 32-bit targets: 64-bit file offsets, so that offsets and directory
# listings on large volumes do not fail with EOVERFLOW.
add_compile_definitions(_FILE_OFFSET_BITS=64)

# x87 arithmetic (32-bit x86 without SSE2) keeps intermediate results in
# 80 bits, so the report's sums and quotients would differ in their last
# digits from every other processor's. 53-bit precision makes each result
# the IEEE double one.
check_cxx_source_compiles([=[
#if !defined(__FLT_EVAL_METHOD__) || __FLT_EVAL_METHOD__ != 2
#error double arithmetic is not evaluated in extended precision
#endif
int main() { return 0; }
]=] QUILLAVERDIN_TARGET_X87_MATH)
if(QUILLAVERDIN_TARGET_X87_MATH)
  check_cxx_compiler_flag(-mpc64 QUILLAVERDIN_COMPILER_HAS_MPC64)
  if(NOT QUILLAVERDIN_COMPILER_HAS_MPC64)
    message(FATAL_ERROR
      "The target evaluates double arithmetic in x87 extended precision and "
      "the compiler has no -mpc64; add -msse2 -mfpmath=sse to "
      "CMAKE_CXX_FLAGS if every processor it will run on has SSE2.")
  endif()
  # Sets the precision at program start, so it is a link option.
  add_link_options(-mpc64)
endif()

# Some targets (riscv64 among them) have no one-byte atomic exchange in
# hardware and need libatomic for it.
set(QUILLAVERDIN_ATOMIC_PROBE [=[
#include <atomic>
#include <cstdint>
std::atomic<bool> flag{false};
std::atomic<std::uint32_t> word{0};
int main() {
  word.fetch_add(1);
  return flag.exchange(true) ? 1 : static_cast<int>(word.load());
}
]=])
check_cxx_source_compiles("${QUILLAVERDIN_ATOMIC_PROBE}"
  QUILLAVERDIN_ATOMICS_BUILT_IN)
add_library(quillaverdin_atomic INTERFACE)
if(NOT QUILLAVERDIN_ATOMICS_BUILT_IN)
  set(CMAKE_REQUIRED_LIBRARIES atomic)
  check_cxx_source_compiles("${QUILLAVERDIN_ATOMIC_PROBE}"
    QUILLAVERDIN_ATOMICS_IN_LIBATOMIC)
  unset(CMAKE_REQUIRED_LIBRARIES)
  if(NOT QUILLAVERDIN_ATOMICS_IN_LIBATOMIC)
    message(FATAL_ERROR "std::atomic links neither alone nor with libatomic")
  endif()
  target_link_libraries(quillaverdin_atomic INTERFACE atomic)
endif()

# One file to copy onto a server: every program linked statically.
option(QUILLAVERDIN_STATIC "Link the program (and the tests) statically" OFF)
if(QUILLAVERDIN_STATIC)
  # Before glibc 2.34 the thread functions live in libpthread.a, and a
  # static link takes only the members something names strongly; the C++
  # runtime names some of them weakly, which would leave them null.
  # Taking the whole archive is harmless where it is empty (glibc 2.34 on).
  add_link_options(-static
    "SHELL:-Wl,--whole-archive -lpthread -Wl,--no-whole-archive")
endif()
