# The cross-built Windows program, started under Wine by tests built for
# this Linux host: the command-line table, a whole run, runs ended
# mid-way, and a run on a full volume. Included from tests/CMakeLists.txt
# when QUILLAVERDIN_WINDOWS_EXE names the program, for example
#
#   cmake -S . -B build -DQUILLAVERDIN_TESTS=ON \
#     -DQUILLAVERDIN_WINDOWS_EXE=$PWD/build-windows/quillaverdin.exe
#
# Labelled "wine". Without QUILLAVERDIN_WINDOWS_EXE none of this exists.
include(${PROJECT_SOURCE_DIR}/cmake/wine.cmake)
set(QUILLAVERDIN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH
  "Wine prefix for the tests; a Windows tree's own saves making another")
set(QUILLAVERDIN_WINE_ARCH win32 CACHE STRING
  "Architecture of a new Wine prefix: win32, or win64 for a 64-bit program")
find_program(QUILLAVERDIN_WINESERVER wineserver)
if(NOT QUILLAVERDIN_WINESERVER)
  message(FATAL_ERROR "wineserver not found: install wine")
endif()
quillaverdin_wine_wrapper(quillaverdin_wine_run ${QUILLAVERDIN_WINE_PREFIX}
  ${QUILLAVERDIN_WINE_ARCH})
quillaverdin_wine_fixture(${quillaverdin_wine_run})

# The helpers once more, starting the Windows program behind Wine.
quillaverdin_test_support(wine_test_support "${QUILLAVERDIN_WINDOWS_EXE}"
  "\"${quillaverdin_wine_run}\",")
target_compile_definitions(wine_test_support PUBLIC
  QUILLAVERDIN_WINESERVER="${QUILLAVERDIN_WINESERVER}"
  QUILLAVERDIN_WINE_PREFIX="${QUILLAVERDIN_WINE_PREFIX}")

function(add_wine_test name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE wine_test_support
    ${quillaverdin_gtest_main})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    TEST_PREFIX Wine. PROPERTIES LABELS wine FIXTURES_REQUIRED wine ${ARGN})
endfunction()

add_wine_test(wine_command_line_test command_line_test.cc)
add_wine_test(wine_run_test win32/wine_run_test.cc)
# Its Wine must run in the test's own mount namespace, where the small
# volume is (see the test): no other Wine program may run meanwhile.
add_wine_test(wine_full_volume_test win32/wine_full_volume_test.cc
  RUN_SERIAL TRUE)
