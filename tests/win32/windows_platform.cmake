# The Win32 platform's tests, included from tests/CMakeLists.txt after the
# tests that build for every target (the disk test's logic over the fake).

function(add_windows_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE disk_test platform_win32
    platform_win32_internals windows_test_support)
  quillaverdin_discover(${name} unit)
endfunction()

add_windows_test(file_contract_win32_test file_contract_test.cc
  contract/win32_refusal.cc)
target_link_libraries(file_contract_win32_test PRIVATE
  ${quillaverdin_gtest_main})
add_windows_test(service_contract_win32_test service_contract_test.cc
  contract/win32_refusal.cc)
target_link_libraries(service_contract_win32_test PRIVATE
  ${quillaverdin_gtest_main})
add_windows_test(platform_win32_test win32/platform_win32_test.cc)
target_link_libraries(platform_win32_test PRIVATE ${quillaverdin_gtest_main})
# Starts itself again for each console it tests, so it has a main of its own.
add_windows_test(console_win32_test win32/console_win32_test.cc)
