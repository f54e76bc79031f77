#!/usr/bin/env bash
# The documents' examples, run as they are written, so that a change to the
# program, the build or the documents that makes one of them untrue fails:
#   - the README's two set-up commands are the ones CI runs (.ci/matrix.sh);
#   - the README's run command, the first of them, as a newcomer pastes it:
#     its last step shows the run and keeps it in the file, framed by
#     script's lines, without a terminal as CI runs it; at a terminal (a
#     pseudo-terminal) each line shows while the program runs, and Ctrl-C
#     typed there leaves in the file every line shown;
#   - each example of the README's exit status table exits as the table says;
#   - the README's sample report ends the manual page's sample, has the report's
#     layout and figures that agree with each other, and the throughput
#     line printed for it is what the README's awk line prints; for a run
#     under a second, and for a file without a report, the awk line prints
#     its other line, not a throughput; the manual page's awk line is the
#     README's;
#   - the manual page's huge-page check shows each of two running copies;
#   - installing to a prefix installs the files HACKING.md lists, and
#     HACKING.md's uninstall line removes them, leaving the directories it
#     says in a prefix laid out as Debian's /usr/local and all of theirs in a
#     new one; the package holds the same files under /usr.
#
#   docs_examples_test.sh SOURCE_DIR BUILD_DIR BINARY CMAKE CPACK [EMULATOR]
#
# Examples are found by a marker on the line before them: a fenced block
# after "<!-- example: NAME -->" in Markdown, an .nf block after
# '.\" example: NAME' in the manual page.
set -uo pipefail
# shellcheck source=SCRIPTDIR/support/script_test.sh
source "$(dirname "${BASH_SOURCE[0]}")/support/script_test.sh"

if [[ $# -lt 5 || $# -gt 6 ]]; then
  echo "usage: $0 SOURCE_DIR BUILD_DIR BINARY CMAKE CPACK [EMULATOR]" >&2
  exit 2
fi
source_dir=$(realpath "$1")
build=$(realpath "$2")
binary=$(realpath "$3")
cmake=$4
cpack=$5
read -r -a emulator <<<"${6:-}"

readme=$source_dir/README.md
hacking=$source_dir/HACKING.md
page=$source_dir/packaging/quillaverdin.1
title=$'Quillaverdin: Simple disk test utility\r'

work=$(mktemp -d "$build/docs-examples.XXXXXX") || exit 1
copies=()
cleanup() {
  for pid in "${copies[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The fenced block after "<!-- example: $2 -->" in the Markdown file $1.
markdown_example() {
  awk -v marker="<!-- example: $2 -->" '
    $0 == marker {armed = 1; next}
    armed && /^```/ {if (inside) exit; inside = 1; next}
    inside {print}' "$1"
}

# The .nf block after '.\" example: $1' in the manual page, as the reader
# sees it: the escapes it uses undone.
man_example() {
  awk -v marker='.\\" example: '"$1" '
    $0 == marker {armed = 1; next}
    armed && $0 == ".nf" {inside = 1; next}
    inside && $0 == ".fi" {exit}
    inside {print}' "$page" |
    sed -e "s/\\\\(aq/'/g" -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/^\\&//'
}

# "quillaverdin" on PATH is the program under test (behind a cross build's
# emulator).
mkdir "$work/bin"
printf '#!/bin/sh\nexec %s "$@"\n' "${emulator[*]} $binary" >"$work/bin/quillaverdin"
chmod +x "$work/bin/quillaverdin"
export PATH="$work/bin:$PATH"

# The command .ci/matrix.sh sets in the variable $1; "" where it sets none.
ci_command() {
  sed -n "s/^$1='\\(.*\\)'\$/\\1/p" "$source_dir/.ci/matrix.sh"
}

# --- the set-up commands are CI's ------------------------------------------
for name in readme_build readme_test; do
  command=$(ci_command "$name")
  if [[ -z $command ]]; then
    fail ".ci/matrix.sh no longer sets $name"
  elif ! grep -qxF -- "$command" "$readme"; then
    fail "README.md lacks CI's $name line: $command"
  fi
done

# --- the run command ---------------------------------------------------------
run_line=$(markdown_example "$readme" "run")
[[ -n $run_line ]] || fail "README.md has no run command"
grep -qxF -- "$run_line" <<<"$(ci_command readme_build)" ||
  fail "the README's run command is not CI's"
# Its last step runs the program; the build before it is CI's to try in
# fresh systems. Here build/ holds the program under test.
run_step=${run_line##*--target quillaverdin && }
[[ $run_step != "$run_line" ]] ||
  fail "the run command does not end by running the program: $run_line"
command -v script >/dev/null || fail "no script (util-linux, Debian's bsdutils) to run it"
run_dir() {
  local dir
  dir=$(mktemp -d "$work/$1.XXXXXX") || exit 1
  mkdir "$dir/build"
  ln -s "$work/bin/quillaverdin" "$dir/build/quillaverdin"
  echo "$dir"
}
# What a directory holds besides the program: the report alone.
expect_only_report() {
  local left
  left=$(ls -A "$1" | grep -vx build | tr '\n' ' ')
  [[ $left == "report.txt " ]] || fail "$2 left: $left"
}
# The program's lines in what a terminal showed (or script kept), without
# their carriage returns: from its first line up to the ^C that a terminal
# echoes or the last line script adds.
program_lines() {
  tr -d '\r' <"$1" | sed -n '/^Quillaverdin$/,$p' | sed '/^^C/,$d; /^Script done on /,$d'
}

# As CI runs it, without a terminal or any input: it shows what it keeps in
# report.txt, between script's first and last lines, and the report ends it.
dir=$(run_dir whole)
got=0
(cd "$dir" && bash -c "$run_step") </dev/null >"$work/shown" 2>"$work/stderr" || got=$?
[[ $got == 0 ]] || fail "the run command exited with $got: $(cat "$work/stderr")"
shown=$(<"$work/shown")
kept=$(<"$dir/report.txt")
[[ -n $shown && $kept == *"$shown"* ]] ||
  fail "the run command did not show what it kept in report.txt"
[[ $(head -n 1 "$dir/report.txt") == "Script started on "* &&
   $(tail -n 1 "$dir/report.txt") == "Script done on "*'EXIT_CODE="0"'* ]] ||
  fail "report.txt does not open and close with script's lines: $(sed -n '1p;$p' "$dir/report.txt")"
grep -q $'^Finished\r\r$' "$dir/report.txt" ||
  fail "report.txt's lines do not end in CR CR LF: $(tail -n 3 "$dir/report.txt" | sed -n l)"
whole_report=$dir/report.txt
report_end=$(program_lines "$whole_report" | sed '/^$/d' | tail -n 6)
[[ $(head -n 1 <<<"$report_end") == "Test time: "* && $(tail -n 1 <<<"$report_end") == Finished ]] ||
  fail "report.txt does not end with a report: $report_end"
expect_only_report "$dir" "the run command"

# At a terminal: the run command runs on a pseudo-terminal of its own
# (script's, keeping nothing), fed keys through a pipe. Its lines must show
# there while the program runs, where a pipe would hold them until the end.
# Once every worker has written a block of its file, Ctrl-C is typed: script
# passes it on to the program's own terminal, which makes it SIGINT for the
# program; report.txt then keeps every line shown. A shell without job
# control starts a command in the background with SIGINT ignored, and the
# program keeps a signal it was started ignoring; a terminal's foreground job
# has SIGINT at its default, so perl (Essential in Debian) puts it back first.
dir=$(run_dir interrupted)
mkfifo "$work/keys"
(cd "$dir" && SHELL=/bin/sh exec perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die' \
  script -qfec "$run_step" /dev/null) <"$work/keys" >"$work/shown" 2>/dev/null &
terminal=$!
exec {keys}>"$work/keys"
program=""
seen_running=""
for ((tries = 0; tries < 3000; ++tries)); do
  [[ -n $program ]] || for stat in /proc/[0-9]*/stat; do
    read -r -a fields 2>/dev/null <"$stat" || continue
    [[ ${fields[1]} == "(quillaverdin)" && $(readlink "${stat%/stat}/cwd") == "$dir" ]] &&
      program=${fields[0]}
  done
  if [[ -n $program ]]; then
    held=0
    for fd in /proc/"$program"/fd/*; do
      [[ $(readlink "$fd" 2>/dev/null) == "$dir/#"* ]] &&
        (($(stat -L -c %s "$fd" 2>/dev/null || echo 0) >= 1048576)) &&
        held=$((held + 1))
    done
    if ((held == 4)) &&
       program_lines "$work/shown" | grep -qx "Waiting for threads to initialise ..."; then
      kill -0 "$program" 2>/dev/null && seen_running=yes
      break
    fi
  fi
  sleep 0.01
done
if [[ -z $seen_running ]]; then
  fail "the run command's lines did not show while it ran (program ${program:-never found}): $(program_lines "$work/shown")"
  # The terminal's end hangs up the program's, which ends what is left.
  [[ -z $program ]] || kill -KILL "$program" 2>/dev/null
  kill -KILL "$terminal" 2>/dev/null
else
  printf '\003' >&"$keys"
fi
got=0
wait "$terminal" || got=$?
exec {keys}>&-
[[ -z $seen_running || $got == 130 ]] || fail "after Ctrl-C the run command exited with $got"
kept=$(program_lines "$dir/report.txt")
[[ $(head -n 1 <<<"$kept") == Quillaverdin && $kept == *$'\nWaiting for threads to initialise ...'* &&
   $kept != *$'\nTest time:'* ]] || fail "after Ctrl-C report.txt holds: $kept"
[[ $kept == "$(program_lines "$work/shown")" ]] ||
  fail "after Ctrl-C report.txt does not hold what was shown: $(program_lines "$work/shown")"
interrupted_report=$dir/report.txt
expect_only_report "$dir" "Ctrl-C on the run command"

# --- the exit status table -------------------------------------------------
# Rows "| status | when | `example` |"; each example runs in an empty
# directory, prints the title line alone (unless its output goes elsewhere)
# and leaves the directory empty.
rows=$(sed -n 's/^| \([0-9][0-9]*\) | .* | `\(.*\)` |$/\1 \2/p' "$readme")
for status in 0 1 2; do
  grep -q "^$status " <<<"$rows" || fail "the exit status table has no example for $status"
done
while read -r expected example; do
  [[ -n $expected ]] || continue
  dir=$(mktemp -d "$work/status.XXXXXX")
  got=0
  (cd "$dir" && bash -c "$example" >"$work/stdout" 2>"$work/stderr") || got=$?
  [[ $got == "$expected" ]] ||
    fail "README: '$example' exited with $got, the table says $expected"
  if [[ $example != *'>'* && $(cat "$work/stdout") != "$title" ]]; then
    fail "README: '$example' printed $(sed -n l "$work/stdout" | tr '\n' ' ')"
  fi
  [[ ! -s $work/stderr ]] || fail "README: '$example' wrote to stderr: $(cat "$work/stderr")"
  [[ -z $(ls -A "$dir") ]] || fail "README: '$example' left $(ls -A "$dir")"
done <<<"$rows"

# --- the sample report and its throughput ----------------------------------
sample=$(markdown_example "$readme" "sample report")
[[ -n $sample ]] || fail "README.md has no sample report"
# The README shows the report; the manual page the whole output it ends.
whole=$(man_example "sample report")
[[ -n $whole && $whole == *$'\n'"$sample" ]] ||
  fail "the README's sample report is not the end of the manual page's"
# The report's own layout: each value in the 18th column, counts in eight
# columns, times and speeds with three decimals.
layout=$(awk '
  /^(Test time|Av\. read speed|Av\. write speed):/ {
    ++seen
    if (substr($0, 17, 1) != " " || substr($0, 18, 1) !~ /[0-9]/)
      print "value not in the 18th column: " $0
  }
  /^Av\./ && $4 !~ /^[0-9]+\.[0-9][0-9][0-9]$/ {print "not three decimals: " $0}
  /^Blocks (read|written):/ {
    ++seen
    if (substr($0, 18, 8) !~ /^ *[0-9]+$/ || substr($0, 26, 1) != ",")
      print "count not in columns 18 to 25: " $0
    if ($7 !~ /^[0-9]+\.[0-9][0-9][0-9]$/) print "not three decimals: " $0
  }
  END {if (seen != 5) print "report lines found: " seen " of 5"}' <<<"$sample")
[[ -z $layout ]] || fail "README sample: $layout"
# Each speed is four times its count over its summed time, as printed.
speeds=$(awk '
  /^Blocks read:/ {r = $3 + 0; rt = $7}
  /^Blocks written:/ {w = $3 + 0; wt = $7}
  /^Av\. read speed:/ {rs = $4}
  /^Av\. write speed:/ {ws = $4}
  function off(count, time, speed) {
    # The time is rounded to 1 ms, the speed to 0.001.
    return speed - 4 * count / time > speed * 0.0005 / time + 0.0006 ||
           4 * count / time - speed > speed * 0.0005 / time + 0.0006
  }
  END {
    if (off(r, rt, rs)) print "read speed " rs " is not 4 x " r " / " rt
    if (off(w, wt, ws)) print "write speed " ws " is not 4 x " w " / " wt
  }' <<<"$sample")
[[ -z $speeds ]] || fail "README sample: $speeds"

awk_line=$(markdown_example "$readme" "throughput")
[[ -n $awk_line ]] || fail "README.md has no throughput example"
[[ $awk_line == "$(man_example throughput)" ]] ||
  fail "the manual page's throughput example is not the README's"
# throughput_of FILE: what the awk line prints for FILE as a saved report.
throughput_of() {
  mkdir -p "$work/saved"
  cp "$1" "$work/saved/report.txt"
  (cd "$work/saved" && bash -c "$awk_line" 2>&1)
}
printf '%s\n' "$sample" >"$work/sample.txt"
printed=$(throughput_of "$work/sample.txt")
quoted=$(markdown_example "$readme" "throughput of the sample")
[[ -n $printed && $printed == "$quoted" ]] ||
  fail "README: the awk line prints '$printed' for the sample, the README says '$quoted'"
# Its other line: for a report of a run under a second, and for a file with
# no report, such as Ctrl-C leaves.
other=$(sed -n 's/.* else print "\(.*\)"}.*/\1/p' <<<"$awk_line")
[[ -n $other ]] || fail "the awk line has no other line to print"
# A run on tmpfs here.
cat >"$work/under-a-second.txt" <<'REPORT'
Test time:       0 seconds
Blocks read:        20621, total read time:  2.071 seconds
Blocks written:     11128, total write time: 1.013 seconds
Av. read speed:  39829.523 MB/sec
Av. write speed: 43919.365 MB/sec
Finished
REPORT
for saved in "$work/under-a-second.txt" "$interrupted_report"; do
  printed=$(throughput_of "$saved")
  [[ $printed == "$other" ]] ||
    fail "README: the awk line prints '$printed' for $(tr -d '\r' <"$saved" | grep -m 1 'Test time' || echo 'no report')"
done
# The whole run's report.txt as script kept it, CRs and all, reads as the
# same report without them.
tr -d '\r' <"$whole_report" >"$work/plain.txt"
printed=$(throughput_of "$whole_report")
[[ $printed == "$(throughput_of "$work/plain.txt")" &&
   ($printed =~ ^[0-9]+\ MiB/s\ read,\ [0-9]+\ written$ || $printed == "$other") ]] ||
  fail "README: the awk line prints '$printed' for the run command's report.txt"

# --- the huge-page check, with two copies running ----------------------------
# Two copies are caught as soon as they run (waiting up to 30 s for that)
# and stopped while the check looks at them; SIGKILL then ends them, and
# their nameless files with them.
check=$(man_example "huge pages")
if [[ -z $check ]]; then
  fail "the manual page has no huge-page check"
elif ((${#emulator[@]})); then
  echo "huge-page check not tried: under an emulator /proc shows the emulator"
else
  for copy in 1 2; do
    mkdir "$work/copy$copy"
    (cd "$work/copy$copy" && exec "$binary" >/dev/null) &
    copies+=($!)
  done
  for pid in "${copies[@]}"; do
    for ((tries = 0; tries < 3000; ++tries)); do
      [[ $(cat "/proc/$pid/comm" 2>/dev/null) == quillaverdin ]] && break
      sleep 0.01
    done
    kill -STOP "$pid"
  done
  shown=$(bash -c "$check" 2>&1)
  for pid in "${copies[@]}"; do
    grep -Eq "^/proc/$pid/smaps_rollup:AnonHugePages: +[0-9]+ kB$" <<<"$shown" ||
      fail "the huge-page check does not show copy $pid; it printed: $shown"
  done
  for pid in "${copies[@]}"; do kill -KILL "$pid"; done
  wait "${copies[@]}" 2>/dev/null
  copies=()
  for copy in 1 2; do
    [[ -z $(ls -A "$work/copy$copy") ]] || fail "a stopped copy left $(ls -A "$work/copy$copy")"
  done
fi

# --- installed files and the package's --------------------------------------
listed=$(markdown_example "$hacking" "installed files")
[[ -n $listed ]] || fail "HACKING.md lists no installed files"
uninstall=$(markdown_example "$hacking" "uninstall")
[[ -n $uninstall ]] || fail "HACKING.md has no uninstall example"
mkdir "$work/clone" && ln -s "$build" "$work/clone/build"
# The directories below $1, one a line, sorted.
directories_in() {
  (cd "$1" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort)
}
# Installs into the prefix $1, checks the files and the program, runs the
# uninstall line where the clone's build/ is this tree, and checks that it
# leaves no file; sets left to the directories it leaves.
install_and_uninstall() {
  local prefix=$1 installed out got=0
  left=""
  if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    fail "cmake --install failed: $(cat "$work/install.log")"
    return
  fi
  installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  [[ $installed == "$listed" ]] ||
    fail "cmake --install installs:"$'\n'"$installed"$'\n'"HACKING.md lists:"$'\n'"$listed"
  out=$(cd "$work" && "${emulator[@]}" "$prefix/bin/quillaverdin" '-?') || got=$?
  [[ $got == 0 && $out == "$title" ]] || fail "the installed program's '-?' gave $got: $out"
  if ! (cd "$work/clone" && bash -c "$uninstall") >"$work/uninstall.log" 2>&1; then
    fail "HACKING.md's uninstall line failed: $(cat "$work/uninstall.log")"
  fi
  [[ -z $(cd "$prefix" && find . ! -type d) ]] ||
    fail "HACKING.md's uninstall line left: $(cd "$prefix" && find . ! -type d)"
  left=$(directories_in "$prefix")
}
# Into a prefix laid out as Debian's /usr/local: it leaves the directories
# HACKING.md names, beside those that were there.
debian_local=(bin share share/man)
for made in "${debian_local[@]}"; do mkdir -p "$work/usr-local/$made"; done
install_and_uninstall "$work/usr-local"
left=$(grep -vxF -f <(printf '%s\n' "${debian_local[@]}") <<<"$left")
said=$(markdown_example "$hacking" "left by the uninstall")
[[ -n $said && $left == "$said" ]] ||
  fail "in a prefix like /usr/local the uninstall leaves:"$'\n'"$left"$'\n'"HACKING.md says:"$'\n'"$said"
# Into a new directory: every directory of the installed paths.
every=$(while read -r path; do
  while [[ $path == */* ]]; do path=${path%/*}; echo "$path"; done
done <<<"$listed" | LC_ALL=C sort -u)
install_and_uninstall "$work/new-prefix"
[[ $left == "$every" ]] ||
  fail "in a new prefix the uninstall leaves:"$'\n'"$left"$'\n'"not the installed paths' directories:"$'\n'"$every"

# The package is built as the package test builds it, from the tree as it is.
if "$cpack" --config "$build/package-test-config.cmake" -G DEB -B "$work/deb" \
     >"$work/cpack.log" 2>&1; then
  debs=("$work"/deb/quillaverdin_*.deb)
  if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
    fail "the package is not one quillaverdin_*.deb: $(ls "$work/deb")"
  else
    packaged=$(dpkg-deb -c "${debs[0]}" | awk '$1 ~ /^-/ {print $NF}' | LC_ALL=C sort)
    [[ $packaged == "$(sed 's|^|./usr/|' <<<"$listed")" ]] ||
      fail "the package holds:"$'\n'"$packaged"$'\n'"HACKING.md lists (under /usr):"$'\n'"$listed"
  fi
else
  fail "cpack failed: $(cat "$work/cpack.log")"
fi

finish "the documents' examples hold"
