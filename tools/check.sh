#!/usr/bin/env bash
# Builds the project and passes every test:
#   1. the ordinary build: all tests (logic, platform, real binary, faults,
#      signals, package), and two more builds of the program and package
#      from other paths, which must be identical;
#   2. ThreadSanitizer, then AddressSanitizer with UndefinedBehaviorSanitizer
#      (no recovery): the unit tests and one whole run each (ThreadSanitizer
#      is left out, saying so, where its runtime cannot see timed waits: see
#      below);
#   3. clang-tidy over the program's sources.
# Build trees, under the project root: build/, build-tsan/ and build-asan/
# with c++, the default compiler; with CXX=NAME, build-NAME/,
# build-NAME-tsan/ and build-NAME-asan/ (tools/check_trees.sh).
# QUILLAVERDIN_CHECK_LEAVE_OUT (below) leaves parts out, for CI alone.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/check_trees.sh

jobs=$(nproc)
started=$SECONDS

section() { printf '\n=== %s (%ds)\n' "$1" $((SECONDS - started)); }

# CI leaves parts out of the checks it runs in fresh systems of other
# releases where another system's check runs them already, to keep within
# its time: QUILLAVERDIN_CHECK_LEAVE_OUT="faults sanitizers" leaves out the
# fault tests (label faults) and the sanitizer builds, saying so.
leave_out=" ${QUILLAVERDIN_CHECK_LEAVE_OUT:-} "
left_out() { [[ $leave_out == *" $1 "* ]]; }

configure_and_build() {
  local dir=$1
  shift
  configure_check_tree . "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
}

# ctest in the build tree (--test-dir needs CMake 3.20); a selection that
# finds no test is a failure, not a pass.
run_tests() {
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure --no-tests=error "$@")
}

build=$(check_tree)
section "ordinary build (benchmarks included, so they keep building)"
configure_and_build "$build" -DQUILLAVERDIN_TESTS=ON -DQUILLAVERDIN_BENCHMARKS=ON
section "unit tests"
run_tests "$build" -L unit -j "$jobs"
# The real binary's tests share the disk and time their signals: one at once.
if left_out faults; then
  section "real binary: command line, whole run, package (fault tests left out by QUILLAVERDIN_CHECK_LEAVE_OUT)"
  run_tests "$build" -LE 'unit|faults'
else
  section "real binary: command line, whole run, faults, signals, package"
  run_tests "$build" -LE unit
fi
section "reproducible: the program and the package built twice, compared"
bash packaging/reproducible_test.sh "$jobs"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
export ASAN_OPTIONS="detect_leaks=1 abort_on_error=0 strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
sanitizer_flags=(-DCMAKE_BUILD_TYPE=Debug)

# On glibc 2.30 and newer, libstdc++ times its waits with
# pthread_cond_clockwait, which older ThreadSanitizer runtimes do not
# intercept (GCC 10's and clang 11's, both on Debian 11): they never see the
# wait release its mutex and report a double lock that is not there. The
# compiler's own runtime is asked: one thread waits with a time limit while
# another takes the mutex, which it can only do inside that wait.
tsan_misses_timed_waits() {
  local probe
  probe=$(mktemp -d)
  cat >"$probe/probe.cc" <<'PROBE'
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
int main() {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::unique_lock<std::mutex> lock(mutex);
  std::thread other([&] {
    std::lock_guard<std::mutex> taken(mutex);
    done = true;
    changed.notify_one();
  });
  changed.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
  lock.unlock();
  other.join();
  return done ? 0 : 1;
}
PROBE
  local misses=1
  if "$(check_compiler)" -std=c++17 -O1 -fsanitize=thread -pthread \
       "$probe/probe.cc" -o "$probe/probe" 2>/dev/null &&
     TSAN_OPTIONS="halt_on_error=1 exitcode=66" "$probe/probe" 2>/dev/null; then
    misses=0
  fi
  rm -rf "$probe"
  ((misses))
}

if left_out sanitizers; then
  section "sanitizer builds left out by QUILLAVERDIN_CHECK_LEAVE_OUT"
elif tsan_misses_timed_waits; then
  section "ThreadSanitizer left out: $("$(check_compiler)" --version | head -n 1) cannot see timed waits"
else
  section "ThreadSanitizer"
  tsan_build=$(check_tree tsan)
  configure_and_build "$tsan_build" "${sanitizer_flags[@]}" -DQUILLAVERDIN_TESTS=ON \
    "-DCMAKE_CXX_FLAGS=-O1 -fsanitize=thread"
  run_tests "$tsan_build" -L 'unit|e2e' -j "$jobs"
fi

if ! left_out sanitizers; then
  section "AddressSanitizer + UndefinedBehaviorSanitizer"
  asan_build=$(check_tree asan)
  configure_and_build "$asan_build" "${sanitizer_flags[@]}" -DQUILLAVERDIN_TESTS=ON \
    "-DCMAKE_CXX_FLAGS=-O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
  run_tests "$asan_build" -L 'unit|e2e' -j "$jobs"
fi

section "clang-tidy"
# The program's sources that this build compiles.
sources=()
for source in src/*.cc src/platform/*/*.cc src/test/*.cc; do
  if grep -q "\"file\": \"$PWD/$source\"" "$build/compile_commands.json"; then
    sources+=("$source")
  fi
done
# Besides its findings, clang-tidy prints a "[N/M] Processing file" line
# per file and an "N warnings generated." count, mostly of warnings it
# suppresses (in system headers, say): neither says anything a person
# needs, so both are dropped, everything else is shown, and clang-tidy's
# own status decides.
tidy_output=$(mktemp)
tidy_status=0
clang-tidy -p "$build" --quiet "${sources[@]}" >"$tidy_output" 2>&1 || tidy_status=$?
grep -Ev '^[0-9]+ (warning|error)s?( and [0-9]+ errors?)? generated\.$|^\[[0-9]+/[0-9]+\] Processing file ' \
  "$tidy_output" || true
rm -f "$tidy_output"
if ((tidy_status != 0)); then
  echo "clang-tidy failed (status $tidy_status)" >&2
  exit "$tidy_status"
fi

section "all checks passed"
