# Installation of the manual page and the Debian package.
#
#   cmake --install <build> --prefix <dir>   bin/ and share/man/man1/ under <dir>
#   cpack -G DEB   (in <build>)              quillaverdin_<version>_<arch>.deb
#
# The package is built from the same install rules with the prefix /usr.

include(GNUInstallDirs)

set(QUILLAVERDIN_MAN_PAGE ${CMAKE_CURRENT_LIST_DIR}/quillaverdin.1)
install(FILES ${QUILLAVERDIN_MAN_PAGE}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- Debian package -------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillaverdin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Whoever publishes the package names themselves with
# -DCPACK_PACKAGE_CONTACT="Name <address>".
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT
    "Quillaverdin developers <maintainers@quillaverdin.invalid>")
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
totals and the average read and write speeds of the four streams.

A run needs 1 GiB of free space and a file system that supports O_DIRECT.
The scratch files are unlinked as soon as they are opened, so none is
left behind, even when the program is killed.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps (from dpkg-dev) turns the libraries the binary links
# against into Depends: libc6, libstdc++6, libgcc-s1.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

# Debian ships manual pages compressed (gzip -9n); the package gets
# quillaverdin.1.gz, while a plain `cmake --install` keeps quillaverdin.1.
# The script runs on the staged tree, before the archive is made.
set(QUILLAVERDIN_COMPRESS_MAN ${CMAKE_CURRENT_BINARY_DIR}/compress_man_page.cmake)
file(WRITE ${QUILLAVERDIN_COMPRESS_MAN} [=[
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.1")
list(FILTER pages INCLUDE REGEX "/share/man/man1/[^/]+\\.1$")
if(NOT pages)
  message(FATAL_ERROR "no manual page under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed: ${status}")
  endif()
endforeach()
]=])
set(CPACK_PRE_BUILD_SCRIPTS ${QUILLAVERDIN_COMPRESS_MAN})

include(CPack)

# --- package test -----------------------------------------------------------
#
# Builds the package into a directory of its own (a user's `cpack` writes
# elsewhere), unpacks it without installing it and runs what it ships.
#
# A plain `cpack` first builds the "preinstall" target, that is the whole
# tree, test programs and their discovery runs included. Inside a test run
# that would rebuild programs other tests are running, so the test's CPack
# configuration stages the tree as it is, with `cmake --install`, into the
# staging directory that CPack names in DESTDIR. Everything else (metadata,
# dependencies, the manual page's compression) is the real configuration.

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

  add_test(NAME package_deb
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package_test.sh
      ${CMAKE_CPACK_COMMAND}
      ${QUILLAVERDIN_PACKAGE_TEST_CONFIG}
      ${CMAKE_BINARY_DIR}/package-test
      ${PROJECT_VERSION})
  set_tests_properties(package_deb PROPERTIES
    LABELS package
    TIMEOUT 300)
endif()
