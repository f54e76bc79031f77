# The Depends line of a program, made from its own dynamic section: the
# libraries it needs name their packages, and the highest symbol version
# it asks of each library gives the lowest package version that has it.
# Used for cross targets, where dpkg-shlibdeps cannot find the target's
# libraries; natively the package test checks it against dpkg-shlibdeps.
#
#   cmake -DBINARY=<program> -DREADELF=<readelf> -P deb_depends.cmake
#     prints the line.

# The first GCC release whose libstdc++ has each symbol version (the
# libstdc++ manual's ABI history); Debian's libstdc++6 carries that version.
# Older symbol versions get the oldest release here, older than any
# supported system's.
set(QUILLAVERDIN_LIBSTDCXX_RELEASES
  GLIBCXX_3.4.18=4.8 GLIBCXX_3.4.19=4.8.3 GLIBCXX_3.4.20=4.9
  GLIBCXX_3.4.21=5 GLIBCXX_3.4.22=6 GLIBCXX_3.4.23=7 GLIBCXX_3.4.24=7.2
  GLIBCXX_3.4.25=8 GLIBCXX_3.4.26=9 GLIBCXX_3.4.27=9.2 GLIBCXX_3.4.28=9.3
  GLIBCXX_3.4.29=11 GLIBCXX_3.4.30=12 GLIBCXX_3.4.31=13 GLIBCXX_3.4.32=13.2
  GLIBCXX_3.4.33=14
  CXXABI_1.3.7=4.8 CXXABI_1.3.8=4.9 CXXABI_1.3.9=5 CXXABI_1.3.10=6 CXXABI_1.3.11=7 CXXABI_1.3.12=9
  CXXABI_1.3.13=11 CXXABI_1.3.14=13 CXXABI_1.3.15=14)

# The lowest libstdc++6 version that has symbol version `node`
# (GLIBCXX_x or CXXABI_x): the first release in the table at or above it.
function(quillaverdin_libstdcxx_release node out_var)
  string(REGEX MATCH "^([A-Z]+)_(.+)$" parts "${node}")
  set(family ${CMAKE_MATCH_1})
  set(wanted ${CMAKE_MATCH_2})
  foreach(entry IN LISTS QUILLAVERDIN_LIBSTDCXX_RELEASES)
    if(entry MATCHES "^${family}_([^=]+)=(.+)$" AND
       NOT CMAKE_MATCH_1 VERSION_LESS wanted)
      set(${out_var} ${CMAKE_MATCH_2} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${node} is newer than every libstdc++ release known "
    "to packaging/deb_depends.cmake; add the release that introduced it")
endfunction()

function(quillaverdin_deb_depends binary readelf out_var)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
            ${readelf} --dynamic --version-info --wide ${binary}
    OUTPUT_VARIABLE elf ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${readelf} cannot read ${binary}: ${error}")
  endif()

  # The package of each needed library, and what sets its version.
  set(packages)
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${elf}")
  foreach(line IN LISTS needed)
    string(REGEX REPLACE "^Shared library: \\[(.+)\\]$" "\\1" library "${line}")
    if(library MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|libpthread\\.so\\.0|libdl\\.so\\.2|librt\\.so\\.1|ld-linux.*)$")
      list(APPEND packages libc6)
    elseif(library STREQUAL "libstdc++.so.6")
      list(APPEND packages libstdc++6)
    elseif(library STREQUAL "libgcc_s.so.1")
      list(APPEND packages libgcc-s1)
    elseif(library STREQUAL "libatomic.so.1")
      list(APPEND packages libatomic1)
    else()
      message(FATAL_ERROR "no Debian package known for ${library}, "
        "which ${binary} needs")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES packages)

  # Symbol versions asked of other files (the version needs section).
  string(FIND "${elf}" "Version needs section" at)
  set(nodes)
  if(at GREATER_EQUAL 0)
    string(SUBSTRING "${elf}" ${at} -1 needs)
    string(REGEX MATCHALL "Name: [A-Za-z_]+[0-9][0-9.]*" nodes "${needs}")
  endif()
  set(libc6 "")
  set(libgcc-s1 "")
  set(libstdc++6 "")
  foreach(node IN LISTS nodes)
    string(REPLACE "Name: " "" node "${node}")
    set(package "")
    if(node MATCHES "^GLIBC_([0-9.]+)$")
      set(package libc6)
      set(release ${CMAKE_MATCH_1})
    elseif(node MATCHES "^GCC_([0-9.]+)$")
      set(package libgcc-s1)
      set(release ${CMAKE_MATCH_1})
    elseif(node MATCHES "^(GLIBCXX|CXXABI)_")
      set(package libstdc++6)
      quillaverdin_libstdcxx_release(${node} release)
    endif()
    if(package AND release VERSION_GREATER "${${package}}")
      set(${package} ${release})
    endif()
  endforeach()

  # Sorted by name, as dpkg-shlibdeps writes them. Every libatomic1 of the
  # supported releases has all of its symbol versions, so it needs none.
  list(SORT packages)
  set(depends)
  foreach(package IN LISTS packages)
    if(DEFINED ${package} AND NOT "${${package}}" STREQUAL "")
      list(APPEND depends "${package} (>= ${${package}})")
    else()
      list(APPEND depends "${package}")
    endif()
  endforeach()
  string(REPLACE ";" ", " depends "${depends}")
  set(${out_var} "${depends}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT BINARY OR NOT READELF)
    message(FATAL_ERROR "usage: cmake -DBINARY=<program> -DREADELF=<readelf> -P deb_depends.cmake")
  endif()
  quillaverdin_deb_depends(${BINARY} ${READELF} depends)
  message("${depends}")
endif()
