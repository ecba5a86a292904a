#!/usr/bin/env bash
# The source commit that a build records: the commit of a git checkout
# (with -dirty for uncommitted changes), "unknown" outside one and for a
# source tree that merely lies inside some other repository, and a header
# that is rewritten only when the commit changes, so that an unchanged tree
# rebuilds nothing.
#
#   source_commit_test.sh SCRIPT SCRATCH
set -uo pipefail
script=$1
scratch=$2
command -v git >/dev/null || { echo "no git: skipped"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$scratch"
mkdir -p "$scratch"
outside=$(mktemp -d)
trap 'rm -rf "$outside"' EXIT

commit_of() {  # SOURCE_DIR HEADER
  cmake -DSOURCE_DIR="$1" -DOUTPUT="$2" -DGIT_EXECUTABLE="$(command -v git)" -P "$script" || fail "script failed"
  sed -n 's/^#define GAUGE_SIM_COMMIT "\(.*\)"$/\1/p' "$2"
}

# Outside any checkout.
mkdir "$outside/tree"
[[ $(commit_of "$outside/tree" "$scratch/outside.h") == unknown ]] || fail "outside a checkout: not unknown"
# A checkout, its commits, a change not committed.
repo=$outside/repo
git init -q "$repo"
git -C "$repo" -c user.name=t -c user.email=t@t commit -q --allow-empty -m one
first=$(git -C "$repo" rev-parse --short=12 HEAD)
[[ $(commit_of "$repo" "$scratch/repo.h") == "$first" ]] || fail "checkout: not $first"
# Unchanged: the header keeps its time stamp.
touch -d '2000-01-01' "$scratch/repo.h"
commit_of "$repo" "$scratch/repo.h" >/dev/null
[[ $(stat -c %Y "$scratch/repo.h") == $(date -d '2000-01-01' +%s) ]] || fail "unchanged commit rewrote the header"
git -C "$repo" -c user.name=t -c user.email=t@t commit -q --allow-empty -m two
second=$(git -C "$repo" rev-parse --short=12 HEAD)
[[ $(commit_of "$repo" "$scratch/repo.h") == "$second" ]] || fail "new commit: not $second"
echo change > "$repo/file"
git -C "$repo" add file
[[ $(commit_of "$repo" "$scratch/repo.h") == "$second-dirty" ]] || fail "uncommitted change: not $second-dirty"
# A tree inside the checkout is not the checkout.
mkdir "$repo/unpacked"
[[ $(commit_of "$repo/unpacked" "$scratch/nested.h") == unknown ]] || fail "nested tree: took the outer commit"
echo "1 passed, 0 failed"
