#!/usr/bin/env bash
# examples/mpi/srun-batch.sh on the one-node test cluster of cluster.sh:
# gauge-sim-mpi on 2 tasks started by srun (through PMIx) on an 8 x 4^3
# lattice. The job is stopped as the time-limit warning stops it (USR1 to
# the batch shell, scancel --batch --signal=USR1): every process completes
# the same sweep, checkpoints and exits with 3, the job requeues itself and
# continues from the checkpoint to the end of the chain. Every result file
# and the checkpoint are then byte-identical to those of one uninterrupted
# run of the same chain with mpirun -np 2.
#
# The chain is given a huge Evol, so that no speed of the machine lets it
# finish before the stop. Once it has stopped, and while Slurm holds the
# requeued job back, Evol is cut to the checkpoint's sweep + 200; the
# uninterrupted run is a direct run of that length.
#
#   slurm_mpi_test.sh SCRIPTDIR PROGRAM MPIRUN CLUSTERDIR WORKDIR
# PROGRAM is the built gauge-sim-mpi, or "none" when it is not built.
# Exit status 0 passed, 1 failed, 77 skipped (no program, no test cluster,
# fewer than 2 CPUs on the node).
set -euo pipefail
scripts=$1 program=$2 mpirun=$3 cluster=$4 work=$5
if [[ $program == none || ! -x $program ]]; then
  echo "SKIPPED: gauge-sim-mpi is not built (configure with -DGAUGE_SIM_MPI=ON, with MPI and Random123)"
  exit 77
fi
# shellcheck source=jobs.sh
. "$(dirname -- "$0")/jobs.sh"
diagnose_more() {
  echo "--- run/run.out (end)"
  tail -n 20 -- "$work/run/run.out" 2>/dev/null || true
}
cpus=$(sinfo -h -o '%c' | head -n 1)
((cpus >= 2)) || { echo "SKIPPED: the test node has $cpus CPU, the job needs 2"; exit 77; }

rm -rf -- "$work"
mkdir -p -- "$work"
cd -- "$work"
start=$SECONDS
params() {
  cat <<EOF
HeatBath KP
Beta 2.3
Betap 2.3
LatSize 8 4 4 4
Start 1
Iseed 11
Equil 20
Evol $1
MeasSkip 1
OverRel 2
Plaq
Wloop 2
Ploop
Checkpoint 100
EOF
}

mkdir run
params 100000000 > run/parameters.in
job_output=$work/slurm-%j.out
submit --ntasks=2 --time=2 "$scripts/srun-batch.sh" run "$program"
out=$work/slurm-$job.out
wait_for "300 measurements" 240 lines_at_least run/Plaq.d 300
scancel --batch --signal=USR1 "$job"
echo "scancel --batch --signal=USR1 $job"
wait_for "the job to stop" 120 has_line "ended with status" "$out"
grep -q "ended with status 3" "$out" || fail "the job did not stop with a checkpoint"
next=$(awk '$1 == "sweep" { print $2 }' run/last.state)
[[ $next =~ ^[0-9]+$ ]] || fail "run/last.state names no sweep"
evol=$((next + 200))
sed -i "s/^Evol .*/Evol $evol/" run/parameters.in
echo "stopped with a checkpoint before sweep $next; the chain is cut to $evol sweeps"
wait_for "the job to finish" 240 task_done "$out"
wait_for "job $job to leave the queue" 120 gone "$job"
cat -- "$out"
grep -q "requeueing job $job" "$out" || fail "the job did not requeue itself"
grep -q "continuing from the checkpoint" "$out" || fail "the requeued job did not continue from the checkpoint"
state=$(scontrol show job "$job" | sed -n 's/.*JobState=\([A-Z]*\).*/\1/p')
[[ $state == COMPLETED ]] || fail "the job ended as $state"

# The same chain without Slurm and without a stop.
mkdir direct
params "$evol" > direct/parameters.in
(cd direct && "$mpirun" --oversubscribe -np 2 "$program" > run.out 2>&1) || fail "mpirun -np 2 in direct exited with $?"
n=0
for f in direct/*.d direct/last.conf direct/last.state; do
  f=$(basename -- "$f")
  cmp -- "run/$f" "direct/$f" || fail "$f of the Slurm job differs from the direct run"
  ((++n))
done
((n >= 12)) || fail "only $n files to compare"
echo "stopped after sweep $((next - 1)), requeued, continued to $evol: $n files byte-identical to mpirun -np 2"
echo "passed in $((SECONDS - start)) s"
