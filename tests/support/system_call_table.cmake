# The POSIX platform's table of system calls with a counting stand-in
# before each entry (support/system_call_faults.h), without GoogleTest: the
# tests build on it, and the benchmark records the sort's transfers
# through it, in a tree with or without the tests.
include_guard(GLOBAL)
add_library(system_call_table STATIC
  ${CMAKE_CURRENT_LIST_DIR}/system_call_table.cc
  ${CMAKE_CURRENT_LIST_DIR}/posix_system_calls.cc)
target_include_directories(system_call_table PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(system_call_table PUBLIC platform_posix
  platform_posix_internals)
