# The Win32 platform's tests, included from tests/CMakeLists.txt after the
# tests that build for every target (the disk test's logic over the fake).

# Faulting the platform's system calls, through its table of them; the
# tests' side linked whole, as on POSIX (tests/CMakeLists.txt).
add_library(system_call_table STATIC support/system_call_table.cc
  win32/win32_system_calls.cc)
target_include_directories(system_call_table PUBLIC .)
target_link_libraries(system_call_table PUBLIC platform_win32
  platform_win32_internals)
add_library(system_call_faults OBJECT support/system_call_faults.cc)
target_link_libraries(system_call_faults PUBLIC system_call_table
  ${quillaverdin_gtest})

function(add_windows_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE disk_test program_run_size
    platform_win32 platform_win32_internals system_call_faults
    windows_test_support)
  quillaverdin_discover(${name} unit)
endfunction()

add_windows_test(file_contract_win32_test contract/file_contract_test.cc
  contract/win32.cc)
target_link_libraries(file_contract_win32_test PRIVATE
  ${quillaverdin_gtest_main})
add_windows_test(service_contract_win32_test contract/service_contract_test.cc
  contract/clock_contract_test.cc contract/win32.cc)
target_link_libraries(service_contract_win32_test PRIVATE
  ${quillaverdin_gtest_main})
add_windows_test(platform_win32_test win32/platform_win32_test.cc)
# NtQueryInformationFile: how the system itself opened a scratch file.
target_link_libraries(platform_win32_test PRIVATE ${quillaverdin_gtest_main}
  ntdll)
# In a French user's language, which Wine takes from the locale.
add_windows_test(messages_win32_test win32/messages_win32_test.cc)
target_link_libraries(messages_win32_test PRIVATE ${quillaverdin_gtest_main})
set_tests_properties(messages_win32_test PROPERTIES
  ENVIRONMENT LC_ALL=fr_FR.UTF-8)
# The console's contract, and its Windows side: each starts itself again
# for every case (contract/console_win32.cc has their main).
add_windows_test(console_contract_win32_test
  contract/console_contract_test.cc contract/console_win32.cc)
add_windows_test(console_win32_test win32/console_win32_test.cc
  contract/console_win32.cc)
add_windows_test(console_window_win32_test win32/console_window_win32_test.cc
  contract/console_win32.cc)

# Not a test: the program that tests/win32/wine_run_test.cc starts beside
# a run, to reach for its scratch files.
add_executable(scratch_probe win32/scratch_probe.cc)
