#!/usr/bin/env bash
# bench/run.sh's own command line: --dir anywhere among the options, the
# rest handed to the benchmark in their order, the benchmark run in a
# scratch directory below --dir that goes afterwards, its exit status
# passed on, and a --dir without an existing directory refused before
# anything is built. The script runs as it is, from a copy of the project
# root in which cmake and the benchmark are stand-ins that record what they
# were given: nothing is built or measured.
#
#   bench_run_options_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
# shellcheck source=SCRIPTDIR/../support/script_test.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/script_test.sh"
test_trees "$@"
scratch_directory run-options
root=$work/root
mkdir -p "$root/bench" "$root/build-bench/bench" "$work/bin" "$work/volume/sub"
cp "$source_dir/bench/run.sh" "$root/bench/run.sh"
touch "$work/volume/a-file"

# The stand-ins: cmake notes that it ran; the benchmark notes where it ran
# and its arguments, one a line, and exits with $BENCH_STATUS.
printf '#!/bin/sh\necho cmake >>"%s/calls"\n' "$work" >"$work/bin/cmake"
cat >"$root/build-bench/bench/quillaverdin_bench" <<EOF
#!/bin/sh
echo bench >>"$work/calls"
pwd >"$work/bench-dir"
printf '%s\n' "\$@" >"$work/bench-arguments"
exit "\$BENCH_STATUS"
EOF
chmod +x "$work/bin/cmake" "$root/build-bench/bench/quillaverdin_bench"

refusal="bench/run.sh: --dir needs an existing directory"

# Arguments | the benchmark's arguments | the directory it runs below (D:
# the test's volume, B: build-bench) or the refusal | the benchmark's
# status | run.sh's status. Run from the test's volume, so "sub" is a
# directory relative to the caller.
while IFS='|' read -r arguments expected parent bench_status status; do
  read -r -a words <<<"${arguments//D/$work/volume}"
  rm -f "$work/calls" "$work/bench-dir" "$work/bench-arguments"
  output=$(cd "$work/volume" &&
    PATH=$work/bin:$PATH BENCH_STATUS=$bench_status bash "$root/bench/run.sh" "${words[@]}" 2>&1)
  got=$?
  what="run.sh $arguments"
  ((got == status)) || fail "$what: exit status $got, not $status"
  if [[ $parent == refused ]]; then
    [[ $output == "$refusal" ]] || fail "$what: said '$output', not '$refusal'"
    [[ ! -e $work/calls ]] || fail "$what: ran $(tr '\n' ' ' <"$work/calls")before refusing"
    continue
  fi
  [[ $(tr '\n' ' ' 2>/dev/null <"$work/calls") == "cmake cmake bench " ]] ||
    fail "$what: the calls were '$(tr '\n' ' ' 2>/dev/null <"$work/calls")', not a configure, a build and the benchmark"
  case $parent in
    D) below=$work/volume ;;
    D/sub) below=$work/volume/sub ;;
    B) below=$root/build-bench ;;
  esac
  ran=$(cat "$work/bench-dir" 2>/dev/null)
  [[ $(dirname "$ran") == "$below" && $(basename "$ran") == bench-scratch.* ]] ||
    fail "$what: the benchmark ran in '$ran', not a scratch directory below $below"
  [[ ! -e $ran ]] || fail "$what: $ran was left behind"
  given=$(tr '\n' ' ' 2>/dev/null <"$work/bench-arguments")
  [[ ${given% } == "$expected" ]] ||
    fail "$what: the benchmark was given '${given% }', not '$expected'"
done <<'CASES'
--only 3 --rounds 2 --dir D|--only 3 --rounds 2|D|0|0
--dir D --only 3|--only 3|D|0|0
--rounds 3 --dir D --only 12|--rounds 3 --only 12|D|0|0
--only 3 --dir sub|--only 3|D/sub|0|0
||B|0|0
--binary --dir --only 3|--binary --dir --only 3|B|0|0
--rounds|--rounds|B|2|2
--only 3 --dir D|--only 3|D|3|3
--dir D --rounds 1|--rounds 1|D|4|4
--only 3 --dir|-|refused|0|2
--only 3 --dir D/missing|-|refused|0|2
--dir D/a-file --only 3|-|refused|0|2
CASES

finish "bench/run.sh: options in any order, refusals before any build"
