#!/usr/bin/env bash
# Runs (or continues) the chain of one scan point in its directory.
#
#   run-point.sh DIR [PROGRAM]
#
# If the directory holds a checkpoint (last.state), the run continues the
# chain from it; otherwise it starts the chain. Standard output goes to
# DIR/run.log. The exit status is the program's: 0 done, 3 stopped with a
# checkpoint (run again to go on), anything else an error.
set -uo pipefail
dir=$1
program=${2:-gauge-sim-kp}
command -v "$program" >/dev/null || { echo "run-point.sh: cannot find the program $program" >&2; exit 2; }
program=$(command -v "$program")
cd "$dir" || exit 2
if [[ -f last.state ]] && ! grep -q '^Continue 1' parameters.in; then
  printf 'Start 2\nContinue 1\n' >> parameters.in
fi
# Pass a stop request on to the program so that it can checkpoint.
"$program" >> run.log 2>&1 &
pid=$!
trap 'kill -USR1 $pid 2>/dev/null' USR1 TERM
while true; do
  wait $pid
  status=$?
  # wait returns early (status > 128) when a trapped signal arrives.
  kill -0 $pid 2>/dev/null || break
done
exit $status
