#!/usr/bin/env bash
# Runs (or continues) the chain of one scan point in its directory.
#
#   run-point.sh DIR [PROGRAM]
#
# PROGRAM (default gauge-sim-kp) is a path, or a name looked up first in the
# installation these scripts belong to, then on PATH.
# If the directory holds a checkpoint (last.state), the chain continues from
# it ("Start 2" and "Continue 1" are added to parameters.in once); otherwise
# it starts. A finished chain can be made longer by raising Evol in
# DIR/parameters.in and running again. The program's output is appended to
# DIR/run.out (the program keeps its own record in DIR/run.log). USR1, TERM
# or INT (sent by a batch system, by GNU parallel, or Ctrl-C) is passed on to the program as USR1: it completes its sweep,
# writes a checkpoint and exits with status 3.
# The exit status is the program's: 0 done, 3 stopped with a checkpoint (run
# again to go on), 2 fatal error, anything else another failure.
set -uo pipefail
if (($# < 1 || $# > 2)); then
  sed -n '2,17p' "$0" >&2
  exit 2
fi
dir=$1
program=${2:-gauge-sim-kp}
here=$(dirname -- "$(readlink -f -- "$0")")
# shellcheck source=common.sh
. "$here/common.sh"
# An absolute path, so that the program is still found after the cd.
found=$(find_program "$program" "$here") || exit 2
cd -- "$dir" || exit 2
[[ -f parameters.in ]] || { echo "run-point.sh: no parameters.in in '$dir'" >&2; exit 2; }
if [[ -f last.state ]] && ! grep -q '^Continue *1' parameters.in; then
  # Keep the new keywords on lines of their own even without a final newline.
  [[ -z $(tail -c 1 parameters.in) ]] || echo >> parameters.in
  printf 'Start 2\nContinue 1\n' >> parameters.in
fi
# The trap is set before the program starts, so that a stop request arriving
# in between is not lost: it is passed on as soon as the program runs.
pid='' stop=''
trap 'stop=1; [[ -z $pid ]] || kill -USR1 "$pid" 2>/dev/null' USR1 TERM INT
start_child "$found" >> run.out 2>&1 || exit 2
[[ -z $stop ]] || kill -USR1 "$pid" 2>/dev/null
wait_child
exit "$child_status"
