# shellcheck shell=bash
# Sourced by the release's scripts: the project's version, as
# CMakeLists.txt's project() sets it, the one place it is written.

# project_version SOURCE_DIR: prints it; prints nothing where project()
# names none.
project_version() {
  sed -n 's/^project(quillaverdin VERSION \([0-9][0-9.]*\)[ )].*/\1/p' "$1/CMakeLists.txt"
}
