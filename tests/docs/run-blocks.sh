#!/usr/bin/env bash
# Runs the runnable shell blocks of one Markdown page as a new user would,
# and fails naming the page and the line of the first block that fails.
#
#   run-blocks.sh SOURCE_DIR PROGRAM_DIR SCRATCH_DIR PAGE
#
# A runnable block is a fenced block whose info string is "bash runnable".
# The blocks of a page run in the order they appear, in one fresh copy of
# the source tree (its tracked files and any new ones git does not ignore;
# no build directory), each block in a new bash with "set -e -o pipefail",
# the top of the copy as its working directory and PROGRAM_DIR, the
# directory of the built programs, first in PATH. So a block calls the
# programs by name, finds the repository's files by their relative paths,
# and sees what the earlier blocks of its page left in the copy (but not
# their variables or working directory).
#
# A fenced block with the info string "text output" that follows a runnable
# block (with nothing but blank lines between them) is what that block must
# print on standard output, exactly.
set -euo pipefail
if (($# != 4)); then
  echo "usage: $0 SOURCE_DIR PROGRAM_DIR SCRATCH_DIR PAGE" >&2
  exit 2
fi
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
page=$4
[[ $page = /* ]] || page=$src/$page
name=${page#"$src"/}
[[ -f $page ]] || { echo "$name: no such page" >&2; exit 2; }
scratch=$3/$(echo "$name" | tr '/.' '__')
rm -rf "$scratch"
mkdir -p "$scratch/blocks" "$scratch/tree"

# Split the page into blocks/N.sh (the commands of the N-th runnable block),
# blocks/N.line (the line of its opening fence) and, where one follows,
# blocks/N.out (its expected output).
awk -v dir="$scratch/blocks" -v page="$name" '
  function fail(msg) { print page ":" NR ": " msg > "/dev/stderr"; bad = 1; exit 2 }
  state == "" && /^```bash runnable[ \t]*$/ {
    n++; state = "code"; file = dir "/" n ".sh"; printf "" > file
    print NR > (dir "/" n ".line"); close(dir "/" n ".line"); next
  }
  state == "" && /^```text output[ \t]*$/ {
    if (!after) fail("an output block that follows no runnable block")
    state = "out"; file = dir "/" n ".out"; printf "" > file; after = 0; next
  }
  state == "" && /^```/ { state = "other"; after = 0; next }
  state != "" && /^```[ \t]*$/ { close(file); after = (state == "code"); state = ""; next }
  state == "code" || state == "out" { print > file; next }
  state == "" && !/^[ \t]*$/ { after = 0 }
  END { if (!bad && state != "") fail("a block that is never closed") }
' "$page"

count=$(find "$scratch/blocks" -name '*.sh' | wc -l)
if ((count == 0)); then
  echo "$name: no runnable blocks"
  exit 0
fi

# The copy of the source tree, as a fresh clone would hold it.
if [[ $(git -C "$src" rev-parse --show-toplevel 2>/dev/null) == "$src" ]]; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [[ -e $f || -L $f ]] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -C "$scratch/tree" -xf -
else
  tar -C "$src" --exclude='./build*' --exclude=./out --exclude=./.git -cf - . | tar -C "$scratch/tree" -xf -
fi

for ((i = 1; i <= count; i++)); do
  line=$(cat "$scratch/blocks/$i.line")
  echo "=== $name:$line"
  sed 's/^/    /' "$scratch/blocks/$i.sh"
  status=0
  (cd "$scratch/tree" && PATH="$bin:$PATH" bash -e -o pipefail "$scratch/blocks/$i.sh") \
    >"$scratch/blocks/$i.stdout" 2>"$scratch/blocks/$i.stderr" || status=$?
  if ((status != 0)); then
    echo "--- standard output (last 40 lines)"
    tail -n 40 "$scratch/blocks/$i.stdout"
    echo "--- standard error (last 40 lines)"
    tail -n 40 "$scratch/blocks/$i.stderr"
    echo "$name:$line: the runnable block failed with status $status" >&2
    exit 1
  fi
  if [[ -f $scratch/blocks/$i.out ]] && ! cmp -s "$scratch/blocks/$i.out" "$scratch/blocks/$i.stdout"; then
    echo "--- differences from the output shown (< shown, > printed)"
    diff "$scratch/blocks/$i.out" "$scratch/blocks/$i.stdout" || true
    echo "$name:$line: the runnable block printed other output than the page shows" >&2
    exit 1
  fi
done
echo "$name: $count runnable blocks passed"
