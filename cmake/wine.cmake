# Wine, which runs the Windows program and its tests on this Linux host.
#
# quillaverdin_wine_wrapper(<variable> <prefix> <arch>) writes a script in
# the build tree that runs a Windows program under Wine in the given prefix
# (win32 for 32-bit programs alone, through wine; win64 for 64-bit ones,
# through Debian's 64-bit loader wine64) and sets <variable> to its path. quillaverdin_wine_fixture(<wrapper>) adds the test that makes
# or updates the prefix, once, before any test that needs the fixture
# "wine": a prefix's first start takes about 20 s, and many tests starting
# at once would each try it.

find_program(QUILLAVERDIN_WINE wine)
if(NOT QUILLAVERDIN_WINE)
  message(FATAL_ERROR "The Windows tests run under Wine: install wine (and "
    "wine32, after dpkg --add-architecture i386), or run "
    "bash tools/prerequisites.sh windows")
endif()

set(quillaverdin_wine_template ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in)

function(quillaverdin_wine_wrapper variable prefix arch)
  set(QUILLAVERDIN_WINE_WRAPPER_NAME run-wine)
  set(loader ${QUILLAVERDIN_WINE})
  if(arch STREQUAL "win64")
    # Debian keeps it out of PATH, beside the 32-bit loader.
    find_program(QUILLAVERDIN_WINE64 wine64 PATHS /usr/lib/wine)
    if(NOT QUILLAVERDIN_WINE64)
      message(FATAL_ERROR "64-bit Windows programs run under wine64: "
        "install it, or run bash tools/prerequisites.sh windows")
    endif()
    set(loader ${QUILLAVERDIN_WINE64})
  endif()
  set(made ${CMAKE_BINARY_DIR}/CMakeFiles/run-wine)
  configure_file(${quillaverdin_wine_template} ${made} @ONLY)
  # configure_file sets no permissions before CMake 3.19; a copy does.
  file(COPY ${made} DESTINATION ${CMAKE_BINARY_DIR}
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${variable} ${CMAKE_BINARY_DIR}/run-wine PARENT_SCOPE)
endfunction()

function(quillaverdin_wine_fixture wrapper)
  add_test(NAME wine_prefix COMMAND ${wrapper} wineboot --init)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine
    TIMEOUT 600)
endfunction()
