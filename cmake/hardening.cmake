# The hardening Debian builds its packages with: fortified libc calls and
# the stack protector for the optimised build types, full RELRO (relocations
# read-only and bound at start-up) for them too, and a position-independent
# executable for every build type, as Debian's compilers make by default.
# Each flag is checked, so a compiler or linker that lacks one still builds.
# Debug builds (the sanitizer builds among them) are left alone:
# fortification needs optimisation and gets in the sanitizers' way.

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

set(hardened_config "$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>>")

check_cxx_compiler_flag(-fstack-protector-strong
  QUILLAVERDIN_HAS_STACK_PROTECTOR_STRONG)
if(QUILLAVERDIN_HAS_STACK_PROTECTOR_STRONG)
  add_compile_options("$<${hardened_config}:-fstack-protector-strong>")
endif()

# Some compilers define _FORTIFY_SOURCE themselves when optimising, and a
# builder may pass their own level in CMAKE_CXX_FLAGS; defining it again
# would warn on every file, so it is added only where neither did.
set(CMAKE_REQUIRED_FLAGS -O2)
check_cxx_source_compiles([=[
#include <cstdio>
#ifdef _FORTIFY_SOURCE
#error the compiler fortifies already
#endif
int main() { return 0; }
]=] QUILLAVERDIN_FORTIFY_NOT_PREDEFINED)
unset(CMAKE_REQUIRED_FLAGS)
if(QUILLAVERDIN_FORTIFY_NOT_PREDEFINED AND
   NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions("$<${hardened_config}:_FORTIFY_SOURCE=2>")
endif()

check_linker_flag(CXX "LINKER:-z,relro,-z,now" QUILLAVERDIN_HAS_FULL_RELRO)
if(QUILLAVERDIN_HAS_FULL_RELRO)
  add_link_options("$<${hardened_config}:LINKER:-z,relro,-z,now>")
endif()

# A fully static program is not position-independent: static PIE is a
# different link mode, and -static with -pie does not give it everywhere.
if(NOT QUILLAVERDIN_STATIC)
  check_pie_supported(OUTPUT_VARIABLE pie_message LANGUAGES CXX)
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  else()
    message(STATUS "Position-independent executables not supported: ${pie_message}")
  endif()
endif()
