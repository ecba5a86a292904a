#!/usr/bin/env bash
# A Slurm job array over the points of a scan: one array task per point,
# stopped cleanly before the time limit and requeued until its chain is
# complete.
#
#   sbatch --array=1-$(wc -l < scan/points) examples/scan/slurm-array.sh scan [PROGRAM]
#
# Array task k runs line k of SCANDIR/points with run-point.sh. PROGRAM
# (default gauge-sim-kp) is a path, or a name looked up first in the
# installation these scripts belong to, then on PATH. Slurm runs a copy of
# this script, so run-point.sh is looked up in $GAUGE_SIM_SCAN if set, else
# beside the script that was submitted, else on PATH (gauge-sim-run-point).
#
# Slurm sends USR1 to this script 300 s before the time limit (the header's
# --signal=B:USR1@300). It is passed through run-point.sh to the program,
# which completes its sweep, writes a checkpoint and exits 3; the task then
# requeues itself and continues from the checkpoint when it runs again.
# scancel (SIGTERM to every process of the task) also leaves a checkpoint,
# but the task is not requeued: submit that task again to continue it.
# Choose --time so that one sweep takes far less than 300 s. The output of a
# task goes to slurm-ARRAYJOBID_TASK.out (appended to when requeued), the
# program's output to the point's run.out.
#SBATCH --job-name=gauge-sim-scan
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --time=24:00:00
#SBATCH --signal=B:USR1@300
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=slurm-%A_%a.out
set -uo pipefail
if (($# < 1 || $# > 2)); then
  echo "usage: sbatch --array=1-N slurm-array.sh SCANDIR [PROGRAM]" >&2
  exit 2
fi
scan=$1
program=${2:-gauge-sim-kp}
[[ ${SLURM_ARRAY_TASK_ID:-} =~ ^[0-9]+$ ]] || { echo "slurm-array.sh: not an array task (submit with --array)" >&2; exit 2; }
task=${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}

# The script as submitted: scontrol shows its path (relative to the submit
# directory, where the job starts) followed by the arguments.
submitted_script() {
  local command script
  command=$(scontrol show job -o "$task" 2>/dev/null | sed -n '1s/.* Command=\(.*\) WorkDir=.*/\1/p')
  script=${command% "$*"}
  [[ -n $script ]] || return 1
  [[ $script == /* ]] || script=${SLURM_SUBMIT_DIR:-$PWD}/$script
  readlink -f -- "$script"
}
if [[ -n ${GAUGE_SIM_SCAN:-} ]]; then
  runpoint=$GAUGE_SIM_SCAN/run-point.sh
elif submitted=$(submitted_script "$@") && [[ -x $(dirname -- "$submitted")/run-point.sh ]]; then
  runpoint=$(dirname -- "$submitted")/run-point.sh
else
  runpoint=$(command -v gauge-sim-run-point) || runpoint=''
fi
[[ -n $runpoint && -x $runpoint ]] || { echo "slurm-array.sh: cannot find run-point.sh (set GAUGE_SIM_SCAN to its directory)" >&2; exit 2; }
runpoint=$(readlink -f -- "$runpoint")
# shellcheck source=common.sh
. "$(dirname -- "$runpoint")/common.sh"
point=$(sed -n "${SLURM_ARRAY_TASK_ID}p" "$scan/points")
[[ -n $point ]] || { echo "slurm-array.sh: no point $SLURM_ARRAY_TASK_ID in $scan/points" >&2; exit 2; }
echo "slurm-array.sh: task $task (restart ${SLURM_RESTART_COUNT:-0}) runs point $point on $(hostname)"

# USR1 is the warning before the time limit: stop and requeue. TERM is
# scancel (or the time limit itself): stop, and stay stopped.
pid='' stop=''
trap 'stop=USR1; [[ -z $pid ]] || kill -USR1 "$pid" 2>/dev/null' USR1
trap 'stop=TERM; [[ -z $pid ]] || kill -USR1 "$pid" 2>/dev/null' TERM
start_child "$runpoint" "$scan/$point" "$program" || exit 2
[[ -z $stop ]] || kill -USR1 "$pid" 2>/dev/null
wait_child
status=$child_status
echo "slurm-array.sh: point $point ended with status $status"
if ((status == 3)) && [[ $stop == USR1 ]]; then
  # Stopped with a checkpoint before the time limit: queue this task again.
  echo "slurm-array.sh: requeueing task $task"
  scontrol requeue "$task" || echo "slurm-array.sh: scontrol requeue $task failed; submit the task again to continue" >&2
fi
exit "$status"
