#!/usr/bin/env bash
# Runs every point of a scan with GNU parallel, on this machine or on
# several (with a file system shared by all of them).
#
#   parallel-scan.sh SCANDIR [PROGRAM] [parallel options...]
#   parallel-scan.sh scan gauge-sim-kp -j 8
#   parallel-scan.sh scan gauge-sim-kp --sshloginfile nodes   # several machines
#
# The job log SCANDIR/joblog records every point's exit status; running the
# same command again (--resume-failed) skips the points that finished and
# reruns those that failed or were stopped, which continue from their
# checkpoints.
set -euo pipefail
scan=$1
program=${2:-gauge-sim-kp}
shift $(($# >= 2 ? 2 : 1))
here=$(cd "$(dirname "$0")" && pwd)
command -v parallel >/dev/null || { echo "parallel-scan.sh: GNU parallel is not installed (apt-get install parallel)" >&2; exit 2; }
program=$(command -v "$program")
parallel --joblog "$scan/joblog" --resume-failed --halt never "$@" \
  "$here/run-point.sh" {} "$program" :::: "$scan/points"
