# The same sources give the same program and the same package, byte for
# byte, wherever they are built and whenever.
#
# Paths: the debug info of the default build type names every source and
# the build directory, and the linker's build ID, which the stripped program
# keeps, is a digest of all of it. Both directories are written as "." and
# "build" instead; the build directory is named last, as it may lie inside
# the sources and compilers take the last matching prefix.
#
# Times: CPack stamps the package's members with SOURCE_DATE_EPOCH when it is
# set, and with the time of packaging when not, so it is set from the date of
# the latest changelog entry, unless the builder set it. A zip holds its
# members' times as local times (MS-DOS dates), so CPack runs in UTC, the
# same for every builder.

include(CheckCXXCompilerFlag)

check_cxx_compiler_flag("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
  QUILLAVERDIN_HAS_FILE_PREFIX_MAP)
if(QUILLAVERDIN_HAS_FILE_PREFIX_MAP)
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                      "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
endif()

# Directories the install makes get one mode, whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

# Writes what cpack itself runs, after reading the configuration
# (QUILLAVERDIN_CPACK_PROJECT_CONFIG, which the caller may append to): the
# package's time stamps are the builder's SOURCE_DATE_EPOCH, or the date of
# the latest entry of changelog, written in UTC.
macro(quillaverdin_cpack_times changelog)
  set(QUILLAVERDIN_CPACK_PROJECT_CONFIG
    ${CMAKE_CURRENT_BINARY_DIR}/quillaverdin-cpack-project.cmake)
  quillaverdin_changelog_epoch(${changelog} QUILLAVERDIN_CHANGELOG_EPOCH)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
  file(WRITE ${QUILLAVERDIN_CPACK_PROJECT_CONFIG}
    "if(\"\$ENV{SOURCE_DATE_EPOCH}\" STREQUAL \"\")\n"
    "  set(ENV{SOURCE_DATE_EPOCH} ${QUILLAVERDIN_CHANGELOG_EPOCH})\n"
    "endif()\n"
    "set(ENV{TZ} UTC)\n")
  set(CPACK_PROJECT_CONFIG_FILE ${QUILLAVERDIN_CPACK_PROJECT_CONFIG})
endmacro()

# The trailer line of the latest entry: " -- Name <address>  <RFC 2822 date>".
function(quillaverdin_changelog_epoch changelog out_var)
  file(STRINGS ${changelog} trailers REGEX "^ -- .*>  .+$" LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*>  " "" date "${trailers}")
  execute_process(COMMAND date -u -d "${date}" +%s
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${changelog}: no date in its latest entry's "
      "trailer line ('${trailers}')")
  endif()
  set(${out_var} ${epoch} PARENT_SCOPE)
endfunction()
