# Shared by the toolchain files beside it: Debian's cross compiler for
# QUILLAVERDIN_TRIPLE and the target's libraries under /usr/<triple>.
#
#   cmake -S . -B build-arm64 \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
#
# To run the tests as well, add -DQUILLAVERDIN_TESTS=ON and the emulator,
# for example -DCMAKE_CROSSCOMPILING_EMULATOR="qemu-aarch64;-L;/usr/aarch64-linux-gnu".
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QUILLAVERDIN_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUILLAVERDIN_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLAVERDIN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
