# How a build for Windows runs its tests, included from tests/CMakeLists.txt:
# each program as one test, under Wine unless another emulator is given
# (-DCMAKE_CROSSCOMPILING_EMULATOR=...). Every Wine start costs a fraction
# of a second, so the cases of a program are not started one by one.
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

# The disk test's logic runs whole runs over the in-memory platform, whose
# four scratch files take 1 GiB: more than a 32-bit Windows program may
# have unless it says it can use addresses above 2 GiB.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_link_options(LINKER:--large-address-aware)
endif()

# Scratch directories below the working directory, which is the build tree.
add_library(windows_test_support STATIC win32/scratch_dir.cc)
target_include_directories(windows_test_support PUBLIC .)
target_compile_definitions(windows_test_support PUBLIC
  QUILLAVERDIN_SCRATCH_ROOT=".")
target_link_libraries(windows_test_support PUBLIC ${quillaverdin_gtest})

# One test per program; its cases all run in it.
function(quillaverdin_discover name label)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT 600)
  if(quillaverdin_wine_fixture)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()
set(quillaverdin_scratch_dirs windows_test_support)
