#!/usr/bin/env bash
# The block runner itself: a page whose blocks pass, one whose block fails
# and one whose block prints other output than the page shows; the failures
# must name the page and the line of the block's opening fence.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$1 bin=$2 scratch=$3
fail=0
check() {  # check PAGE STATUS MESSAGE
  local out status
  out=$("$here/run-blocks.sh" "$src" "$bin" "$scratch" "tests/docs/fixtures/$1" 2>&1)
  status=$?
  if ((status != $2)); then
    echo "$1: status $status, expected $2"; echo "$out"; fail=1
  elif [[ $out != *"$3"* ]]; then
    echo "$1: no \"$3\" in the report"; echo "$out"; fail=1
  fi
}
check page.md 0 "tests/docs/fixtures/page.md: 2 runnable blocks passed"
check failing.md 1 "tests/docs/fixtures/failing.md:9: the runnable block failed with status 1"
check wrong-output.md 1 "tests/docs/fixtures/wrong-output.md:3: the runnable block printed other output than the page shows"
exit $fail
