# Shared by the toolchain files beside it: Debian's MinGW-w64 cross compiler
# for QUILLAVERDIN_MINGW_TRIPLE, with its own Windows headers and import
# libraries under /usr/<triple>. The -posix compilers: their C++ runtime
# has std::thread and std::mutex, which GoogleTest and the tests use.
#
#   cmake -S . -B build-windows \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake
#
# With -DQUILLAVERDIN_TESTS=ON the tests run under Wine (cmake/windows.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${QUILLAVERDIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLAVERDIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLAVERDIN_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLAVERDIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
