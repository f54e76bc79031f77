#!/bin/bash
# The Windows zip as a user gets it: unpacked (by CMake, which reads zips),
# it holds one folder, named as the zip, with quillaverdin.exe, LICENSE.txt
# and README.txt; the two texts end every line in CR LF; README.txt names
# that folder and those files by their own names, and quotes the line the
# program asks for Enter with as the program has it; the program carries
# no debug information; and under Wine the unpacked program runs, its
# manifest read without a fault, prints its usage line for "/?", and makes
# a whole run that leaves nothing behind.
#
#   windows_zip_test.sh ZIP RUN_WINE CMAKE
set -uo pipefail
zip=$1 run_wine=$2 cmake=$3
# shellcheck source=SCRIPTDIR/../support/script_test.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/script_test.sh"

# In the build tree, where a run has room and a disk beneath it.
scratch=$(mktemp -d "$PWD/windows-zip.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && "$cmake" -E tar xf "$zip") || fail "cannot unpack $zip"
folder=$(basename "$zip" .zip)
listed=$(cd "$scratch" && find . -type f | sort | tr '\n' ' ')
expected="./$folder/LICENSE.txt ./$folder/README.txt ./$folder/quillaverdin.exe "
[[ $listed == "$expected" ]] || fail "the zip holds $listed, not $expected"

for text in LICENSE.txt README.txt; do
  file=$scratch/$folder/$text
  [[ -s $file ]] || { fail "$text is empty or missing"; continue; }
  bare=$(tr -d '\r' <"$file" | wc -l)
  crlf=$(grep -c $'\r$' "$file")
  ((bare == crlf)) || fail "$text: $((bare - crlf)) of its $bare lines do not end in CR LF"
done

exe=$scratch/$folder/quillaverdin.exe
if LC_ALL=C grep -q '\.debug_' "$exe"; then
  fail "quillaverdin.exe still has debug sections"
fi

# Every folder name like the zip's is the zip's, the paths to the program
# lie in it, and every file named (but the report a user makes) is there.
readme=$scratch/$folder/README.txt
named=$(tr -d '\r' <"$readme" | grep -o 'quillaverdin-[^\\ "]*' |
  sed 's/[.,]$//' | sort -u)
[[ $named == "$folder" ]] || fail "README.txt names the folders: $named; the zip's is $folder"
paths=$(grep -c "\\\\$folder\\\\quillaverdin\.exe" "$readme")
((paths > 0)) || fail "README.txt gives no path to $folder\\quillaverdin.exe"
for file in $(grep -oE '\b[A-Za-z]+\.(exe|txt)\b' "$readme" | sort -u); do
  [[ $file == report.txt || -e $scratch/$folder/$file ]] ||
    fail "README.txt names $file, which the zip's folder does not hold"
done
asks=$(LC_ALL=C grep -ao 'Press Enter[ -~]*' "$exe")
[[ -n $asks ]] || fail "quillaverdin.exe holds no line asking for Enter"
grep -qxF "    $asks"$'\r' "$readme" ||
  fail "README.txt does not quote the program's line \"$asks\""

# Wine reads the manifest as Windows does, and says where it cannot.
usage=$(cd "$scratch" && QUILLAVERDIN_WINEDEBUG=+actctx "$run_wine" "$exe" '/?' 2>"$scratch/trace")
status=$?
[[ $status == 0 && $usage == $'Quillaverdin: Simple disk test utility\r' ]] ||
  fail "\"quillaverdin.exe /?\": status $status, output \"$usage\""
grep -q 'parse_assembly_identity_elem name=L"Quillaverdin"' "$scratch/trace" ||
  fail "Wine found no manifest of Quillaverdin's in quillaverdin.exe"
if grep -E ':(err|fixme):actctx:' "$scratch/trace"; then
  fail "Wine could not read quillaverdin.exe's manifest"
fi

mkdir "$scratch/run"
report=$(cd "$scratch/run" && "$run_wine" "$exe" | tr -d '\r')
status=$?
[[ $status == 0 && $report == *$'\nFinished' ]] ||
  fail "a whole run: status $status, output:"$'\n'"$report"
left=$(ls -A "$scratch/run")
[[ -z $left ]] || fail "the run left $left"

finish "$(basename "$zip"): $(stat -c %s "$zip") bytes; quillaverdin.exe $(stat -c %s "$exe") bytes; unpacked, it runs under Wine"
