# A build for Windows with MinGW-w64 (cmake/toolchains/*-w64-mingw32.cmake):
# the Win32 platform in place of the POSIX one.

# The oldest Windows the program is for: XP SP3 for 32 bits, and for 64
# bits XP Professional x64, which is 5.2 (no 64-bit Windows is older). The
# headers are told, so that a call Windows added later does not compile,
# and the program's header says so, so that Windows can tell. The import
# table test (tests/win32/import_table_test.cc) checks the outcome,
# runtime included.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(quillaverdin_windows_minor 1)
else()
  set(quillaverdin_windows_minor 2)
endif()
add_compile_definitions(_WIN32_WINNT=0x050${quillaverdin_windows_minor}
  WINVER=0x050${quillaverdin_windows_minor})
add_link_options(
  LINKER:--major-subsystem-version,5,--minor-subsystem-version,${quillaverdin_windows_minor}
  LINKER:--major-os-version,5,--minor-os-version,${quillaverdin_windows_minor})

# The same sources give the same .exe (reproducible.cmake): the linker
# would stamp its header with the time of the link, and its checksum with
# that.
add_link_options(LINKER:--no-insert-timestamp)

# The program and every test link the compiler's own runtime (libgcc,
# libstdc++, winpthreads) statically, so that they import nothing beyond
# Windows' own DLLs.
add_link_options(-static)

# MinGW-w64 keeps the stack protector's checks (and the fortified calls'
# failure) in libssp, which the compiler links only when told of the
# protector at link time too (hardening.cmake).
if(QUILLAVERDIN_HAS_STACK_PROTECTOR_STRONG)
  add_link_options("$<${hardened_config}:-fstack-protector-strong>")
endif()

# x87 arithmetic (see target_support.cmake): -mpc64 does nothing for this
# target, whose runtime sets extended precision at start. MinGW-w64's
# CRT_fp8.o makes it set double precision instead.
if(QUILLAVERDIN_TARGET_X87_MATH)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=CRT_fp8.o
    OUTPUT_VARIABLE quillaverdin_crt_fp8 OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${quillaverdin_crt_fp8}" OR
     NOT EXISTS "${quillaverdin_crt_fp8}")
    message(FATAL_ERROR "The compiler has no CRT_fp8.o for double-precision "
      "x87 arithmetic; add -msse2 -mfpmath=sse to CMAKE_CXX_FLAGS if every "
      "processor it will run on has SSE2.")
  endif()
  add_link_options(${quillaverdin_crt_fp8})
endif()

# quillaverdin_windows_resources(<target>): links the program's resources
# (packaging/windows/quillaverdin.rc.in) into target: its application
# manifest and its version information, both from the project's version.
enable_language(RC)
function(quillaverdin_windows_resources target)
  set(template ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(made ${CMAKE_CURRENT_BINARY_DIR}/resources)
  set(quillaverdin_version_dotted ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  string(REPLACE . , quillaverdin_version_words ${quillaverdin_version_dotted})
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE quillaverdin_copyright
    REGEX "^Copyright " LIMIT_COUNT 1)
  string(APPEND quillaverdin_copyright ", under the MIT licence")
  set(quillaverdin_manifest ${made}/quillaverdin.manifest)
  configure_file(${template}/quillaverdin.manifest.in ${quillaverdin_manifest}
    @ONLY)
  configure_file(${template}/quillaverdin.rc.in ${made}/quillaverdin.rc @ONLY)
  target_sources(${target} PRIVATE ${made}/quillaverdin.rc)
  # windres reads the manifest itself, which CMake does not see.
  set_source_files_properties(${made}/quillaverdin.rc PROPERTIES
    OBJECT_DEPENDS ${quillaverdin_manifest})
endfunction()

add_subdirectory(src/platform/win32)
set(quillaverdin_platform platform_win32)
