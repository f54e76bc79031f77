# Installation of the manual page and the documents, and the Debian package.
#
#   cmake --install <build> --prefix <dir>   bin/, share/man/man1/ and
#                                            share/doc/quillaverdin/ under <dir>
#   cmake --build <build> --target package   quillaverdin_<version>_<arch>.deb,
#                                            <arch> the target's Debian name
#
# The package is built from the same install rules with the prefix /usr.

include(GNUInstallDirs)

# --- documents ----------------------------------------------------------------
#
# Debian ships manual pages and changelogs compressed with gzip -9n (-n: no
# name or time stamp, so the package is reproducible). They are compressed
# in the build, so that `cmake --install` and the package install the same
# files and CPack needs no script of its own.

find_program(QUILLAVERDIN_GZIP gzip)
if(NOT QUILLAVERDIN_GZIP)
  message(FATAL_ERROR "gzip is needed to compress the manual page")
endif()
set(QUILLAVERDIN_DOC_BUILD_DIR ${CMAKE_CURRENT_BINARY_DIR}/doc)

# Copies source into the build's document directory as name and compresses
# it there; the result is <name>.gz.
function(quillaverdin_compressed_document source name)
  set(copy ${QUILLAVERDIN_DOC_BUILD_DIR}/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILLAVERDIN_DOC_BUILD_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${QUILLAVERDIN_GZIP} -9nf ${copy}
    DEPENDS ${source}
    VERBATIM)
endfunction()

set(QUILLAVERDIN_MAN_PAGE ${QUILLAVERDIN_DOC_BUILD_DIR}/quillaverdin.1.gz)
set(QUILLAVERDIN_CHANGELOG ${QUILLAVERDIN_DOC_BUILD_DIR}/changelog.gz)
quillaverdin_compressed_document(${CMAKE_CURRENT_LIST_DIR}/quillaverdin.1
  quillaverdin.1)
quillaverdin_compressed_document(${CMAKE_CURRENT_LIST_DIR}/changelog changelog)

# The machine-readable copyright file takes its notice and its licence text
# from LICENSE, so the two cannot disagree.
set(QUILLAVERDIN_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${QUILLAVERDIN_LICENSE})
file(READ ${QUILLAVERDIN_LICENSE} license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no copyright line followed by the licence")
endif()
set(QUILLAVERDIN_COPYRIGHT "${CMAKE_MATCH_1}")
# The format's continuation lines: one space in front, "." for an empty line.
string(REPLACE "\n\n" "\n.\n" license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " QUILLAVERDIN_LICENSE_TEXT " ${license_text}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in
  ${QUILLAVERDIN_DOC_BUILD_DIR}/copyright @ONLY)

# Building the program builds its documents, so that installing after
# `--target quillaverdin` finds them.
add_custom_target(quillaverdin_documents
  DEPENDS ${QUILLAVERDIN_MAN_PAGE} ${QUILLAVERDIN_CHANGELOG})
add_dependencies(quillaverdin quillaverdin_documents)

install(FILES ${QUILLAVERDIN_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUILLAVERDIN_DOC_BUILD_DIR}/copyright ${QUILLAVERDIN_CHANGELOG}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- the target's Debian architecture ------------------------------------------
#
# The package's architecture (and so its file name) is the target's, not
# the build machine's: dpkg-architecture names it from the target's GNU
# triple; without dpkg-dev, the supported processors are named here.

function(quillaverdin_debian_architecture out_var)
  set(triple "${CMAKE_LIBRARY_ARCHITECTURE}")
  if(NOT triple)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
      OUTPUT_VARIABLE triple OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  # A -m32 build with the x86-64 compiler reports the compiler's triple.
  if(triple MATCHES "^x86_64-linux-gnu$" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(triple i386-linux-gnu)
  endif()
  set(arch "")
  find_program(QUILLAVERDIN_DPKG_ARCHITECTURE dpkg-architecture)
  if(QUILLAVERDIN_DPKG_ARCHITECTURE AND triple)
    # It warns that the triple is not the host compiler's; that is the point.
    execute_process(
      COMMAND ${QUILLAVERDIN_DPKG_ARCHITECTURE} -t${triple} -qDEB_HOST_ARCH
      OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT arch)
    foreach(pair x86_64-linux-gnu=amd64 i[3-6]86-linux-gnu=i386
                 aarch64-linux-gnu=arm64 arm-linux-gnueabihf=armhf
                 riscv64-linux-gnu=riscv64)
      string(REPLACE "=" ";" pair "${pair}")
      list(GET pair 0 pattern)
      list(GET pair 1 name)
      if(triple MATCHES "^${pattern}$")
        set(arch ${name})
      endif()
    endforeach()
  endif()
  if(NOT arch)
    message(WARNING "No Debian architecture known for the target "
      "'${triple}'; set CPACK_DEBIAN_PACKAGE_ARCHITECTURE to package it.")
  endif()
  set(${out_var} "${arch}" PARENT_SCOPE)
endfunction()

if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  quillaverdin_debian_architecture(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
endif()

# --- Debian package -------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillaverdin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Whoever publishes the package names themselves with
# -DCPACK_PACKAGE_CONTACT="Name <address>".
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT
    "The Quillaverdin developers <maintainers@quillaverdin.invalid>")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "disk benchmark with four streams of uncached 1 MiB transfers")
# CPack puts the summary on the Description line and this text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Quillaverdin measures how fast the volume of the current directory reads
and writes large blocks when four streams of work hit it at once. Four
threads each fill a 256 MiB scratch file, then sort it in place with a
quicksort that moves whole 1 MiB blocks through O_DIRECT reads and writes.
Every transfer of the sort is counted and timed; the program prints the
totals, the summed transfer times and the average speeds, each speed
being what four streams would reach if they did nothing but that transfer.

A run needs 1 GiB of free space and a file system that supports O_DIRECT;
it moves about 31 GiB and writes about 12 GiB. The scratch files have no
name in the directory, so none is left behind, even when the program is
killed.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

# Depends: where the build machine runs the target's architecture, CPack
# has dpkg-shlibdeps (from dpkg-dev) work it out from the installed
# libraries' symbol files. For a cross target it would not find the
# target's libraries, so deb_depends.cmake runs it against the cross
# compiler's, when cpack runs.
find_program(QUILLAVERDIN_DPKG dpkg)
set(host_architecture "")
if(QUILLAVERDIN_DPKG)
  execute_process(COMMAND ${QUILLAVERDIN_DPKG} --print-architecture
    OUTPUT_VARIABLE host_architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

quillaverdin_cpack_times(${CMAKE_CURRENT_LIST_DIR}/changelog)

if(host_architecture STREQUAL CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  # The target toolchain's readelf where CMake found one; any readelf
  # reads every architecture's headers.
  if(CMAKE_READELF)
    set(QUILLAVERDIN_READELF ${CMAKE_READELF})
  else()
    find_program(QUILLAVERDIN_READELF readelf)
  endif()
  # One file per configuration, for generators that build several; cpack
  # is told which one it packages (-C) or packages the only one.
  file(GENERATE
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/quillaverdin-deb-depends-$<CONFIG>.cmake
    CONTENT "include([[${CMAKE_CURRENT_LIST_DIR}/deb_depends.cmake]])
quillaverdin_deb_depends([[$<TARGET_FILE:quillaverdin>]]
  [[${CMAKE_CXX_COMPILER}]] [[${QUILLAVERDIN_READELF}]]
  [[${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}]]
  [[${CMAKE_CURRENT_BINARY_DIR}/deb-depends]] CPACK_DEBIAN_PACKAGE_DEPENDS)
")
  file(APPEND ${QUILLAVERDIN_CPACK_PROJECT_CONFIG}
    "if(CPACK_GENERATOR STREQUAL \"DEB\")\n"
    "  if(NOT CPACK_BUILD_CONFIG)\n"
    "    set(CPACK_BUILD_CONFIG [[${CMAKE_BUILD_TYPE}]])\n"
    "  endif()\n"
    "  include(\"${CMAKE_CURRENT_BINARY_DIR}/quillaverdin-deb-depends-"
    "\${CPACK_BUILD_CONFIG}.cmake\")\n"
    "endif()\n")
endif()

include(CPack)

# --- package test -----------------------------------------------------------
#
# Builds the package into a directory of its own (a user's `cpack` writes
# elsewhere), checks it with lintian, unpacks it without installing it and
# runs what it ships.
#
# A plain `cpack` first builds the "preinstall" target, that is the whole
# tree, test programs and their discovery runs included. Inside a test run
# that would rebuild programs other tests are running, so the test's CPack
# configuration stages the tree as it is, with `cmake --install`, into the
# staging directory that CPack names in DESTDIR. Everything else (metadata,
# dependencies) is the real configuration.

if(BUILD_TESTING OR QUILLAVERDIN_TESTS)
  set(QUILLAVERDIN_PACKAGE_TEST_STAGE
    ${CMAKE_CURRENT_BINARY_DIR}/package-test-stage.cmake)
  file(WRITE ${QUILLAVERDIN_PACKAGE_TEST_STAGE}
    "set(build_dir [[${CMAKE_BINARY_DIR}]])\n"
    "set(cmake_command [[${CMAKE_COMMAND}]])\n")
  file(APPEND ${QUILLAVERDIN_PACKAGE_TEST_STAGE} [=[
if("$ENV{DESTDIR}" STREQUAL "")
  message(FATAL_ERROR "no staging directory in DESTDIR; nothing installed")
endif()
set(strip)
if(CPACK_STRIP_FILES)
  set(strip --strip)
endif()
execute_process(
  COMMAND "${cmake_command}" --install "${build_dir}"
          --prefix "${CPACK_PACKAGING_INSTALL_PREFIX}" ${strip}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install into $ENV{DESTDIR} failed: ${status}")
endif()
]=])

  set(QUILLAVERDIN_PACKAGE_TEST_CONFIG
    ${CMAKE_CURRENT_BINARY_DIR}/package-test-config.cmake)
  file(WRITE ${QUILLAVERDIN_PACKAGE_TEST_CONFIG}
    "include([[${CMAKE_BINARY_DIR}/CPackConfig.cmake]])\n"
    "unset(CPACK_INSTALL_CMAKE_PROJECTS)\n"
    "set(CPACK_INSTALL_SCRIPT [[${QUILLAVERDIN_PACKAGE_TEST_STAGE}]])\n")

  # The shipped program runs under the emulator of a cross build.
  string(REPLACE ";" " " emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  add_test(NAME package_deb
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package_test.sh
      ${CMAKE_COMMAND}
      ${CMAKE_CPACK_COMMAND}
      ${QUILLAVERDIN_PACKAGE_TEST_CONFIG}
      ${CMAKE_BINARY_DIR}/package-test
      ${PROJECT_VERSION}
      ${QUILLAVERDIN_LICENSE}
      "${emulator}")
  set_tests_properties(package_deb PROPERTIES
    LABELS package
    TIMEOUT 300)
endif()
