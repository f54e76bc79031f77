# The tests of a build for Windows, included from tests/CMakeLists.txt in
# place of the POSIX ones. Each program runs as one test, under Wine unless
# another emulator is given (-DCMAKE_CROSSCOMPILING_EMULATOR=...): every
# Wine start costs a fraction of a second, so the cases of a program are
# not started one by one.
if(CMAKE_HOST_UNIX AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  include(${PROJECT_SOURCE_DIR}/cmake/wine.cmake)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(quillaverdin_wine_arch win32)  # 32-bit programs alone: half the size
  else()
    set(quillaverdin_wine_arch win64)
  endif()
  quillaverdin_wine_wrapper(quillaverdin_wine_run
    ${CMAKE_BINARY_DIR}/wine-prefix ${quillaverdin_wine_arch})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${quillaverdin_wine_run})
  quillaverdin_wine_fixture(${quillaverdin_wine_run})
  set(quillaverdin_wine_fixture wine)
endif()

# Scratch directories below the working directory, which is the build tree.
add_library(windows_test_support STATIC win32/scratch_dir.cc)
target_include_directories(windows_test_support PUBLIC .)
target_compile_definitions(windows_test_support PUBLIC
  QUILLAVERDIN_SCRATCH_ROOT=".")
target_link_libraries(windows_test_support PUBLIC ${quillaverdin_gtest})

function(add_windows_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE disk_test platform_win32
    platform_win32_internals windows_test_support)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 600)
  if(quillaverdin_wine_fixture)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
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
