#!/usr/bin/env bash
# A Slurm job array over the points of a scan: one array task per point,
# stopped cleanly before the time limit and requeued until its chain is
# complete.
#
#   sbatch --array=1-$(wc -l < scan/points) examples/scan/slurm-array.sh scan gauge-sim-kp
#
#SBATCH --job-name=gauge-sim-scan
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --time=24:00:00
#SBATCH --signal=B:USR1@300
#SBATCH --requeue
#SBATCH --open-mode=append
set -uo pipefail
scan=$1
program=${2:-gauge-sim-kp}
here=${SLURM_SUBMIT_DIR:-$PWD}/examples/scan
dir=$(sed -n "${SLURM_ARRAY_TASK_ID}p" "$scan/points")
[[ -n $dir ]] || { echo "no point $SLURM_ARRAY_TASK_ID in $scan/points" >&2; exit 2; }

# Slurm sends USR1 to this script 300 s before the limit; run-point.sh
# passes it on, the program finishes its sweep, checkpoints and exits 3.
"$here/run-point.sh" "$dir" "$program" &
pid=$!
trap 'kill -USR1 $pid 2>/dev/null' USR1 TERM
while true; do
  wait $pid
  status=$?
  kill -0 $pid 2>/dev/null || break
done
if [[ $status -eq 3 ]]; then
  scontrol requeue "$SLURM_JOB_ID"
fi
exit $status
