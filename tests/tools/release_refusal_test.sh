#!/usr/bin/env bash
# tools/release.sh makes a release only of a commit: outside a git
# checkout, and in one with a tracked file changed, a new file staged or an
# untracked file that is not ignored, it refuses with one line and status 1
# before it installs or builds anything; build trees and dist/, which are
# ignored, do not stop it. The script runs as it is, from a scratch
# repository holding it, in which tools/prerequisites.sh, its first step
# past the refusal, is a stand-in that says it was reached: nothing is
# installed or built.
#
#   release_refusal_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
# shellcheck source=SCRIPTDIR/../support/script_test.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/script_test.sh"
test_trees "$@"
scratch_directory release-refusal
# The user's git configuration (hooks, a template, a default branch) is
# not the test's, nor is the checkout the build tree may lie in.
export HOME=$work GIT_CONFIG_NOSYSTEM=1 GIT_CEILING_DIRECTORIES=$work
repo=$work/repo
mkdir -p "$repo/tools"
cp "$source_dir/tools/release.sh" "$source_dir/tools/version.sh" "$repo/tools/"
cp "$source_dir/.gitignore" "$repo/"
printf 'echo "prerequisites reached"\nexit 3\n' >"$repo/tools/prerequisites.sh"
echo tracked >"$repo/tracked"

refused="tools/release.sh: the checkout has uncommitted changes or untracked files (see git status); a release is made from a commit"
# expect_release STATUS STDERR WHAT: runs it in the repository.
expect_release() {
  local status=0 stderr
  (cd "$repo" && bash tools/release.sh) >"$work/stdout" 2>"$work/stderr" || status=$?
  stderr=$(cat "$work/stderr")
  [[ $status == "$1" && $stderr == "$2" ]] ||
    fail "$3: status $status, stderr '$stderr' (expected $1, '$2')"
}

expect_release 1 "tools/release.sh: $repo is not a git checkout with a commit" \
  "outside a checkout"
git -C "$repo" init --quiet &&
  git -C "$repo" add . &&
  git -C "$repo" -c user.name=test -c user.email=test@example.invalid \
    commit --quiet -m fixture || exit 1

# What the checkout holds beyond its commit | whether it is refused. Each
# row starts from the commit and is undone afterwards.
while IFS='|' read -r change outcome; do
  (cd "$repo" && eval "$change")
  if [[ $outcome == refused ]]; then
    expect_release 1 "$refused" "$change"
    [[ ! -s $work/stdout ]] || fail "$change: refused after printing $(cat "$work/stdout")"
  else
    expect_release 3 "" "$change"
    [[ $(cat "$work/stdout") == "prerequisites reached" ]] ||
      fail "$change: did not go past the refusal: $(cat "$work/stdout")"
  fi
  git -C "$repo" reset --quiet --hard && git -C "$repo" clean --quiet -fdx
done <<'ROWS'
true|made
echo changed >>tracked|refused
rm tracked|refused
echo new >staged && git add staged|refused
echo new >untracked|refused
mkdir build-x dist && touch build-x/object dist/SHA256SUMS|made
ROWS

finish "tools/release.sh refuses what is not a commit"
