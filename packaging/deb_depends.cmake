# The Depends line of a program built for another architecture, where
# CPack's own dpkg-shlibdeps run cannot find the target's libraries.
#
# dpkg-shlibdeps is run here against the directories the cross compiler
# links from. Debian's cross packages (libc6-arm64-cross, ...) carry the
# target's library files with shlibs and symbols files of their own, which
# name each package either as the target's package with its architecture
# ("libc6:arm64 (>= 2.36)") or as the cross package itself
# ("libgcc-s1-arm64-cross (>= 3.0)"); both are written as the target's
# package ("libc6", "libgcc-s1"). A package named without a version
# (libstdc++6: its cross shlibs file gives none) is asked at the version of
# the cross package the program was linked against, less its "cross"
# suffix: that library has every symbol version the program needs, and no
# table of which release brought which is kept here.
#
#   cmake -DBINARY=<program> -DCOMPILER=<target c++> -DREADELF=<readelf>
#         -DARCH=<Debian architecture> -DWORK=<scratch directory>
#         -P deb_depends.cmake
#     prints the line.

function(quillaverdin_run out_var)
  execute_process(COMMAND ${ARGN}
    OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${status}): ${error}")
  endif()
  set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

function(quillaverdin_deb_depends binary compiler readelf arch work out_var)
  # The directory of each library the program needs, as the compiler
  # finds it.
  quillaverdin_run(elf ${CMAKE_COMMAND} -E env LC_ALL=C
    ${readelf} --dynamic --wide ${binary})
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${elf}")
  set(directories)
  foreach(line IN LISTS needed)
    string(REGEX REPLACE "^Shared library: \\[(.+)\\]$" "\\1" library "${line}")
    quillaverdin_run(path ${compiler} -print-file-name=${library})
    if(IS_ABSOLUTE "${path}")
      get_filename_component(directory "${path}" REALPATH)
      get_filename_component(directory "${directory}" DIRECTORY)
      list(APPEND directories "-l${directory}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES directories)

  # dpkg-shlibdeps reads debian/control for the package it works for.
  file(MAKE_DIRECTORY ${work}/debian)
  file(WRITE ${work}/debian/control
    "Source: quillaverdin\n\nPackage: quillaverdin\nArchitecture: ${arch}\n")
  find_program(QUILLAVERDIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT QUILLAVERDIN_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps (Debian package dpkg-dev) is needed "
      "for the package's Depends")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${arch}
            ${QUILLAVERDIN_DPKG_SHLIBDEPS} -O ${directories} ${binary}
    WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE substvars ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT substvars MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps found no Depends for ${binary} "
      "(${status}): ${error}")
  endif()
  string(REPLACE ", " ";" entries "${CMAKE_MATCH_1}")

  set(depends)
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^([^ :(]+)(:[^ (]+)? *(\\(.*\\))?$")
      message(FATAL_ERROR "dpkg-shlibdeps wrote '${entry}', not one package")
    endif()
    set(package "${CMAKE_MATCH_1}")
    set(version "${CMAKE_MATCH_3}")
    string(REGEX REPLACE "-${arch}-cross$" "" package "${package}")
    if(version STREQUAL "")
      execute_process(
        COMMAND dpkg-query -W -f=\${Version} ${package}-${arch}-cross
        OUTPUT_VARIABLE linked RESULT_VARIABLE status ERROR_QUIET)
      string(REGEX REPLACE "cross[0-9]+$" "" linked "${linked}")
      if(NOT status EQUAL 0 OR linked STREQUAL "")
        message(FATAL_ERROR "no version for ${package}: the cross package "
          "${package}-${arch}-cross is not installed")
      endif()
      set(version "(>= ${linked})")
    endif()
    list(APPEND depends "${package} ${version}")
  endforeach()
  list(SORT depends)
  string(REPLACE ";" ", " depends "${depends}")
  set(${out_var} "${depends}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(variable BINARY COMPILER READELF ARCH WORK)
    if(NOT ${variable})
      message(FATAL_ERROR "usage: cmake -DBINARY=<program> -DCOMPILER=<c++> "
        "-DREADELF=<readelf> -DARCH=<architecture> -DWORK=<directory> "
        "-P deb_depends.cmake")
    endif()
  endforeach()
  quillaverdin_deb_depends(${BINARY} ${COMPILER} ${READELF} ${ARCH} ${WORK}
    depends)
  message("${depends}")
endif()
