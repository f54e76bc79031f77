#!/usr/bin/env bash
# CI: the program built for 32-bit Windows with MinGW-w64, and its tests
# under Wine: the tests built for Windows, in the Windows build tree, then
# the tests built for this host that start the .exe (the command-line
# table, a whole run, runs ended mid-way, a full volume), in a Linux tree
# pointed at it. Both trees share the Windows tree's Wine prefix. Ends with
# one line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS
jobs=$(nproc)
windows=$root/build-windows
linux=$root/build-wine

bash tools/prerequisites.sh windows

# "4/4": what ctest counted in its output.
passed() {
  grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$1" |
    awk '{printf "%d/%d", $NF - $4, $NF}'
}

cmake -S . -B "$windows" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUILLAVERDIN_TESTS=ON >/dev/null
cmake --build "$windows" -j "$jobs"
(cd "$windows" && ctest --output-on-failure --no-tests=error -j "$jobs") |
  tee "$windows/ctest.log"

cmake -S . -B "$linux" -DQUILLAVERDIN_TESTS=ON \
  "-DQUILLAVERDIN_WINDOWS_EXE=$windows/quillaverdin.exe" \
  "-DQUILLAVERDIN_WINE_PREFIX=$windows/wine-prefix" >/dev/null
cmake --build "$linux" -j "$jobs" --target wine_command_line_test \
  wine_run_test wine_full_volume_test
(cd "$linux" && ctest --output-on-failure --no-tests=error -L wine -j "$jobs") |
  tee "$linux/ctest.log"

# Wine's server ends a few seconds after its last program; nothing of it
# outlives this step.
WINEPREFIX=$windows/wine-prefix wineserver -w

echo "Windows i686 under $(wine --version): tests built for Windows" \
  "$(passed "$windows/ctest.log"), tests of the .exe from Linux" \
  "$(passed "$linux/ctest.log"), $((SECONDS - started)) s"
