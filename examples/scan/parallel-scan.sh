#!/usr/bin/env bash
# Runs every point of a scan with GNU parallel, on this machine or on
# several (with a file system that all of them see under the same path).
#
#   parallel-scan.sh SCANDIR [PROGRAM [parallel options...]]
#   parallel-scan.sh scan gauge-sim-kp -j 8
#   parallel-scan.sh scan gauge-sim-kp --sshloginfile nodes   # several machines
#
# PROGRAM (default gauge-sim-kp) is a path, or a name looked up first in the
# installation these scripts belong to, then on PATH.
# The job log SCANDIR/joblog records every point's exit status (0 done,
# 3 stopped with a checkpoint, 2 fatal error). Running the same command again
# (--resume-failed) skips the points that finished and reruns those that
# failed or were stopped; they continue from their checkpoints. The exit
# status is GNU parallel's: 0 if every point finished, else the number of
# points that did not (at most 100).
set -euo pipefail
if (($# < 1)); then
  sed -n '2,16p' "$0" >&2
  exit 2
fi
scan=$1
program=${2:-gauge-sim-kp}
shift $(($# >= 2 ? 2 : 1))
here=$(dirname -- "$(readlink -f -- "$0")")
# shellcheck source=common.sh
. "$here/common.sh"
command -v parallel >/dev/null || { echo "parallel-scan.sh: GNU parallel is not installed (apt-get install parallel)" >&2; exit 2; }
found=$(find_program "$program" "$here") || exit 2
[[ -s $scan/points ]] || { echo "parallel-scan.sh: no points in '$scan/points' (run make-scan.sh first)" >&2; exit 2; }
scan=$(cd -- "$scan" && pwd)
# Absolute paths everywhere, so that the jobs also work on other machines,
# which start them in the home directory. -q quotes every word of the
# command for the shell that runs it, so odd names stay single arguments.
# When GNU parallel itself is stopped (TERM, or Ctrl-C), it sends TERM to the
# running jobs, which checkpoint and exit 3, and exits 255; those jobs are
# not in the job log, so the next run starts them again and they continue.
parallel -q --joblog "$scan/joblog" --resume-failed "$@" \
  "$here/run-point.sh" "$scan/{}" "$found" :::: "$scan/points"
