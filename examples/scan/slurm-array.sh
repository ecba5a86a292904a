#!/usr/bin/env bash
# A Slurm job array over the points of a scan: one array task per point,
# stopped cleanly before the time limit and requeued until its chain is
# complete. Submit it from the top of the repository (or set GAUGE_SIM_SCAN
# to the directory holding run-point.sh):
#
#   sbatch --array=1-$(wc -l < scan/points) examples/scan/slurm-array.sh scan gauge-sim-kp
#
# Slurm sends USR1 to this script 300 s before the time limit; it is passed
# through run-point.sh to the program, which completes its sweep, writes a
# checkpoint and exits 3. The task is then requeued and continues from the
# checkpoint. Choose --time so that one sweep takes far less than 300 s.
#SBATCH --job-name=gauge-sim-scan
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --time=24:00:00
#SBATCH --signal=B:USR1@300
#SBATCH --requeue
#SBATCH --open-mode=append
set -uo pipefail
if (($# < 1 || $# > 2)); then
  echo "usage: sbatch --array=1-N slurm-array.sh SCANDIR [PROGRAM]" >&2
  exit 2
fi
scan=$1
program=${2:-gauge-sim-kp}
# Slurm runs a copy of this script, so its own location says nothing.
here=${GAUGE_SIM_SCAN:-${SLURM_SUBMIT_DIR:-$PWD}/examples/scan}
[[ ${SLURM_ARRAY_TASK_ID:-} =~ ^[0-9]+$ ]] || { echo "slurm-array.sh: not an array task (submit with --array)" >&2; exit 2; }
point=$(sed -n "${SLURM_ARRAY_TASK_ID}p" "$scan/points")
[[ -n $point ]] || { echo "slurm-array.sh: no point $SLURM_ARRAY_TASK_ID in $scan/points" >&2; exit 2; }

pid='' stop=''
trap 'stop=1; [[ -z $pid ]] || kill -USR1 "$pid" 2>/dev/null' USR1 TERM
"$here/run-point.sh" "$scan/$point" "$program" &
pid=$!
[[ -z $stop ]] || kill -USR1 "$pid" 2>/dev/null
while true; do
  wait "$pid"
  status=$?
  kill -0 "$pid" 2>/dev/null || break
done
echo "slurm-array.sh: point $point ended with status $status"
if ((status == 3)); then
  # Stopped with a checkpoint before the time limit: queue this task again.
  scontrol requeue "${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}"
fi
exit "$status"
