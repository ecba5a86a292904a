#!/usr/bin/env bash
# A Slurm batch job that runs gauge-sim-mpi on all its tasks in one run
# directory, stops it cleanly before the time limit and requeues itself
# until the chain is complete.
#
#   sbatch --nodes=2 --ntasks-per-node=64 --time=12:00:00 srun-batch.sh RUNDIR [PROGRAM]
#
# RUNDIR holds parameters.in and receives the result files, the checkpoint
# and run.out (the program's output, appended to at every run of the job).
# PROGRAM (default gauge-sim-mpi) is a path, or a name looked up first in
# the installation these scripts belong to, then on PATH. One task per core:
# the number of tasks must divide the lattice (see docs/parallel.md).
#
# srun starts the processes through Slurm's PMIx plugin (--mpi=pmix), which
# Open MPI needs for a direct launch; set SLURM_MPI_TYPE to use another
# (srun --mpi=list shows what the cluster has).
#
# Slurm sends USR1 120 s before the time limit to this script (the header's
# --signal=B:USR1@120); the script passes it to srun, which passes it to
# every process. The processes complete the same sweep, write the checkpoint
# and exit with status 3, and the job requeues itself; the next run adds
# "Start 2" and "Continue 1" to parameters.in (once) and continues the chain
# from the checkpoint. Choose the margin so that one sweep and the writing
# of the checkpoint take far less than it. scancel also leaves a
# checkpoint, but the job is not requeued: submit it again to continue.
#
# This script finds common.sh of the scan scripts in ../scan beside the
# script that was submitted (the layout of the repository's examples/ and
# of the installed share/gauge-sim/), or in $GAUGE_SIM_SCAN if set (Slurm
# runs a copy of this script from its spool directory).
#SBATCH --job-name=gauge-sim-mpi
#SBATCH --ntasks=8
#SBATCH --cpus-per-task=1
#SBATCH --time=24:00:00
#SBATCH --signal=B:USR1@120
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=slurm-%j.out
set -uo pipefail
if (($# < 1 || $# > 2)); then
  echo "usage: sbatch srun-batch.sh RUNDIR [PROGRAM]" >&2
  exit 2
fi
dir=$1
program=${2:-gauge-sim-mpi}
[[ ${SLURM_JOB_ID:-} =~ ^[0-9]+$ ]] || { echo "srun-batch.sh: not a Slurm job (submit it with sbatch)" >&2; exit 2; }

# The script as submitted: scontrol shows its path (relative to the submit
# directory, where the job starts) followed by the arguments.
submitted_script() {
  local command script
  command=$(scontrol show job -o "$SLURM_JOB_ID" 2>/dev/null | sed -n '1s/.* Command=\(.*\) WorkDir=.*/\1/p')
  script=${command% "$*"}
  [[ -n $script ]] || return 1
  [[ $script == /* ]] || script=${SLURM_SUBMIT_DIR:-$PWD}/$script
  readlink -f -- "$script"
}
if [[ -n ${GAUGE_SIM_SCAN:-} ]]; then
  scripts=$GAUGE_SIM_SCAN
elif submitted=$(submitted_script "$@"); then
  scripts=$(dirname -- "$(dirname -- "$submitted")")/scan
else
  scripts=''
fi
[[ -n $scripts && -f $scripts/common.sh ]] || { echo "srun-batch.sh: cannot find the scan scripts' common.sh (set GAUGE_SIM_SCAN to its directory)" >&2; exit 2; }
scripts=$(readlink -f -- "$scripts")
# shellcheck source=SCRIPTDIR/../scan/common.sh
. "$scripts/common.sh"
found=$(find_program "$program" "$scripts") || exit 2
cd -- "$dir" || exit 2
[[ -f parameters.in ]] || { echo "srun-batch.sh: no parameters.in in '$dir'" >&2; exit 2; }
echo "srun-batch.sh: job $SLURM_JOB_ID (restart ${SLURM_RESTART_COUNT:-0}) runs $found on ${SLURM_NTASKS:-1} tasks in $PWD"
if [[ -f last.state ]] && ! grep -q '^Continue *1' parameters.in; then
  # Keep the new keywords on lines of their own even without a final newline.
  [[ -z $(tail -c 1 parameters.in) ]] || echo >> parameters.in
  printf 'Start 2\nContinue 1\n' >> parameters.in
  echo "srun-batch.sh: continuing from the checkpoint (Start 2, Continue 1 added to parameters.in)"
fi

# USR1 is the warning before the time limit: stop and requeue. TERM is
# scancel (or the time limit itself): stop, and stay stopped. Both reach the
# processes as USR1 through srun.
pid='' stop=''
trap 'stop=USR1; [[ -z $pid ]] || kill -USR1 "$pid" 2>/dev/null' USR1
trap 'stop=TERM; [[ -z $pid ]] || kill -USR1 "$pid" 2>/dev/null' TERM
start_child srun --mpi="${SLURM_MPI_TYPE:-pmix}" "$found" >> run.out 2>&1 || exit 2
[[ -z $stop ]] || kill -USR1 "$pid" 2>/dev/null
wait_child
status=$child_status
echo "srun-batch.sh: $(basename -- "$found") ended with status $status"
if ((status == 3)) && [[ $stop == USR1 ]]; then
  # Stopped with a checkpoint before the time limit: queue the job again.
  echo "srun-batch.sh: requeueing job $SLURM_JOB_ID"
  scontrol requeue "$SLURM_JOB_ID" || echo "srun-batch.sh: scontrol requeue $SLURM_JOB_ID failed; submit the job again to continue" >&2
fi
exit "$status"
