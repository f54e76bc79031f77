# The cross-built Windows program, read and started under Wine by tests
# built for this Linux host: its header, imports and resources, the
# command-line table, a whole run, runs ended mid-way, consoles, and runs
# on volumes of their own. Included from tests/CMakeLists.txt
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
  add_executable(${name} ${source} win32/wine_terminal.cc)
  target_link_libraries(${name} PRIVATE wine_test_support
    ${quillaverdin_gtest_main})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    TEST_PREFIX Wine. PROPERTIES LABELS wine FIXTURES_REQUIRED wine ${ARGN})
endfunction()

add_wine_test(wine_command_line_test program/command_line_test.cc)
# The probe beside a run: built in the Windows tree (windows_platform.cmake).
get_filename_component(quillaverdin_windows_tree ${QUILLAVERDIN_WINDOWS_EXE}
  DIRECTORY)
set(QUILLAVERDIN_WINDOWS_PROBE
  ${quillaverdin_windows_tree}/tests/scratch_probe.exe CACHE FILEPATH
  "The Windows tree's scratch_probe.exe, which reaches for a run's files")
add_wine_test(wine_run_test win32/wine_run_test.cc)
target_compile_definitions(wine_run_test PRIVATE
  QUILLAVERDIN_WINDOWS_PROBE="${QUILLAVERDIN_WINDOWS_PROBE}")
add_wine_test(wine_console_test win32/wine_console_test.cc)
# Its Wine must run in the test's own mount namespace, where the small
# volume is (see the test): no other Wine program may run meanwhile.
add_wine_test(wine_volumes_test win32/wine_volumes_test.cc
  RUN_SERIAL TRUE)

# The zip made in the Windows tree (packaging/windows_zip.cmake), where one
# is named: unpacked and run, and read as the built .exe is.
set(QUILLAVERDIN_WINDOWS_ZIP "" CACHE FILEPATH
  "The Windows tree's zip (its package target): its program read and run too")

# The .exe's header, import table and resources, read here, from the built
# one and the one in the zip; no Wine needed.
add_library(windows_program_files STATIC win32/pe_image.cc
  win32/windows_programs.cc)
target_link_libraries(windows_program_files PUBLIC wine_test_support
  ${quillaverdin_gtest})
target_compile_definitions(windows_program_files PUBLIC
  QUILLAVERDIN_WINDOWS_EXE="${QUILLAVERDIN_WINDOWS_EXE}"
  QUILLAVERDIN_WINDOWS_ZIP="${QUILLAVERDIN_WINDOWS_ZIP}"
  QUILLAVERDIN_CMAKE="${CMAKE_COMMAND}")
function(add_windows_file_test name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE windows_program_files
    ${quillaverdin_gtest_main})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120 TEST_PREFIX Wine. PROPERTIES LABELS wine)
endfunction()
add_windows_file_test(wine_import_table_test win32/import_table_test.cc)
add_windows_file_test(wine_resources_test win32/resources_test.cc)
target_compile_definitions(wine_resources_test PRIVATE
  QUILLAVERDIN_VERSION="${PROJECT_VERSION}"
  QUILLAVERDIN_LICENSE="${PROJECT_SOURCE_DIR}/LICENSE"
  QUILLAVERDIN_MANIFEST_TEMPLATE="${PROJECT_SOURCE_DIR}/packaging/windows/quillaverdin.manifest.in")

if(QUILLAVERDIN_WINDOWS_ZIP)
  add_test(NAME Wine.windows_zip
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/windows_zip_test.sh
      ${QUILLAVERDIN_WINDOWS_ZIP} ${quillaverdin_wine_run} ${CMAKE_COMMAND})
  set_tests_properties(Wine.windows_zip PROPERTIES LABELS wine
    FIXTURES_REQUIRED wine TIMEOUT 600)
  # The zip's program disassembled (by this host's binutils, which read
  # Windows programs): no instruction beyond the processors it is for.
  add_test(NAME Wine.processor_floor
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/processor_floor_test.sh
      ${QUILLAVERDIN_WINDOWS_EXE} ${QUILLAVERDIN_WINDOWS_ZIP} ${CMAKE_OBJDUMP}
      ${CMAKE_OBJCOPY} ${CMAKE_COMMAND})
  set_tests_properties(Wine.processor_floor PROPERTIES LABELS wine
    TIMEOUT 600)
endif()
