#!/usr/bin/env bash
# CI: the program built for 32-bit and for 64-bit Windows with MinGW-w64,
# and its tests under Wine (the 64-bit ones under Debian's wine64): for
# each, the tests built for Windows, in the Windows build tree, then the
# tests built for this host that read, start and unpack what that tree
# made (the import table, resources and instructions, the command-line
# table, a whole run, runs ended mid-way, consoles, volumes, the zip), in
# a Linux tree pointed at it, which
# shares the Windows tree's Wine prefix. Then both programs and zips built
# twice more from other paths, which must be identical. Ends with one line
# per program. Given a release's dist/ (tools/release.sh), the zips tried
# under Wine are the release's, each first found to be the one the
# Windows tree makes, so that every test here is its test too.
#
#   .ci/windows.sh [DIST]
set -euo pipefail
dist=${1:+$(realpath "$1")}
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS
jobs=$(nproc)

bash tools/prerequisites.sh windows

# ctest_passed LOG, "4/4": what ctest counted in its output.
source .ci/ctest_counts.sh

summary=()
# windows TRIPLE WINDOWS_TREE LINUX_TREE WINE_ARCH
windows() {
  local triple=$1 windows=$root/$2 linux=$root/$3 arch=$4 begun=$SECONDS
  cmake -S . -B "$windows" \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$triple.cmake \
    -DCMAKE_BUILD_TYPE=Release -DQUILLAVERDIN_TESTS=ON >/dev/null
  cmake --build "$windows" -j "$jobs"
  cmake --build "$windows" --target package
  (cd "$windows" && ctest --output-on-failure --no-tests=error -j "$jobs") |
    tee "$windows/ctest.log"

  local zips=("$windows"/quillaverdin-*-windows-*.zip)
  local zip=${zips[0]} whose="the tree's"
  if [[ -n $dist ]]; then
    zip=$dist/$(basename "$zip") whose="the release's"
    cmp "${zips[0]}" "$zip" || {
      echo "$zip is not the zip $windows makes" >&2
      return 1
    }
  fi
  cmake -S . -B "$linux" -DQUILLAVERDIN_TESTS=ON \
    "-DQUILLAVERDIN_WINDOWS_EXE=$windows/quillaverdin.exe" \
    "-DQUILLAVERDIN_WINDOWS_ZIP=$zip" \
    "-DQUILLAVERDIN_WINE_PREFIX=$windows/wine-prefix" \
    "-DQUILLAVERDIN_WINE_ARCH=$arch" >/dev/null
  cmake --build "$linux" -j "$jobs" --target wine_command_line_test \
    wine_run_test wine_console_test wine_volumes_test wine_import_table_test \
    wine_resources_test
  (cd "$linux" && ctest --output-on-failure --no-tests=error -L wine -j "$jobs") |
    tee "$linux/ctest.log"

  # Wine's server ends a few seconds after its last program; nothing of it
  # outlives this step.
  WINEPREFIX=$windows/wine-prefix wineserver -w
  summary+=("Windows $triple under $(wine --version): tests built for Windows $(ctest_passed "$windows/ctest.log"), tests of the .exe and $whose zip from Linux $(ctest_passed "$linux/ctest.log"), $((SECONDS - begun)) s")
}

windows i686-w64-mingw32 build-windows build-wine win32
windows x86_64-w64-mingw32 build-windows64 build-wine64 win64
reproducible=$(bash packaging/reproducible_test.sh --windows "$jobs")
echo "$reproducible"

printf '%s\n' "${summary[@]}"
echo "Windows programs and zips reproducible ($(grep -c identical <<<"$reproducible") builds compared twice), $((SECONDS - started)) s in all"
