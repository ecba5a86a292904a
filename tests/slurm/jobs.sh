# shellcheck shell=bash
# Sourced by the Slurm tests: joins the test cluster of cluster.sh (or exits
# 77 with the reason when it did not start), and gives the helpers to submit
# jobs, wait for events and report a failure. The caller sets cluster (the
# cluster's directory) and work (its scratch directory).
: "${cluster:?}" "${work:?}"
if [[ -f $cluster/skipped ]]; then
  echo "SKIPPED: the test cluster could not start: $(cat -- "$cluster/skipped")"
  exit 77
fi
if [[ ! -f $cluster/env ]]; then
  echo "SKIPPED: no test cluster in $cluster (the fixture slurm.cluster-start starts it)"
  exit 77
fi
# shellcheck source=/dev/null
. "$cluster/env"
export SLURM_CONF

jobs=()
diagnose() {
  local j
  echo "--- queue"
  squeue -a 2>&1 || true
  for j in "${jobs[@]}"; do
    scontrol show job "$j" 2>&1 | grep -E 'JobId|JobState|Restarts|Reason|ExitCode' || true
  done
  for f in "$work"/slurm-*.out; do [[ -e $f ]] && { echo "--- $f"; cat -- "$f"; }; done
  echo "--- slurmctld.log (end)"
  tail -n 20 -- "$(dirname -- "$SLURM_CONF")/../log/slurmctld.log" 2>/dev/null || true
  # What the test itself can add (the program's output, say).
  if [[ $(type -t diagnose_more) == function ]]; then diagnose_more; fi
}
fail() {
  echo "FAIL: $*" >&2
  diagnose >&2
  exit 1
}
# On any exit, nothing of this test stays in the queue.
cleanup() { local j; for j in "${jobs[@]}"; do scancel "$j" 2>/dev/null || true; done; }
trap cleanup EXIT

# Submits with the given sbatch options and arguments; sets job to the job
# id. The job's output goes to $job_output (default: slurm-ARRAYJOB_TASK.out
# in WORK).
submit() {
  job=$(sbatch --parsable -o "${job_output:-$work/slurm-%A_%a.out}" "$@") || fail "sbatch $* failed"
  job=${job%%;*}
  jobs+=("$job")
  echo "submitted job $job: sbatch $*"
}
# Shortens Slurm's hold on requeued tasks of our jobs (two minutes, their
# begin time) to a few seconds, once per requeue. Not to now: slurmd revokes
# the credential of the requeued instance, with a resolution of one second,
# and refuses a relaunch of the same job within that second.
declare -A released=()
release_requeued() {
  local j t restarts
  for j in "${jobs[@]}"; do
    for t in $(squeue -h -j "$j" -t PD -o '%i %r' 2>/dev/null | awk '$2 == "BeginTime" { print $1 }'); do
      restarts=$(scontrol show job "$t" 2>/dev/null | grep -o 'Restarts=[0-9]*' | head -n 1)
      [[ ${released[$t]-} == "$restarts" ]] && continue
      if scontrol update JobId="$t" StartTime=now+3 2>/dev/null; then
        released[$t]=$restarts
        echo "released requeued task $t"
      fi
    done
  done
}
# wait_for WHAT SECONDS COMMAND...: until COMMAND succeeds (status 0);
# status 2 means it never will.
wait_for() {
  local what=$1 seconds=$2 i status
  shift 2
  for ((i = 0; i < seconds * 5; ++i)); do
    status=0
    "$@" || status=$?
    ((status == 0)) && return 0
    ((status == 1)) || fail "$what: it will not happen"
    ((i % 5)) || release_requeued
    sleep 0.2
  done
  fail "timed out after $seconds s waiting for $what"
}
# Succeeds when the task (or job) whose output is $1 has ended with status
# 0; fails with 2 when it ended otherwise without requeueing itself.
task_done() {
  local last
  [[ -f $1 ]] || return 1
  last=$(grep -E "ended with status|requeueing|cannot find" -- "$1" | tail -n 1)
  case $last in
    *"ended with status 0") return 0 ;;
    "" | *"requeueing"*) return 1 ;;
    *"ended with status 3") return 1 ;; # the requeue line follows
    *) return 2 ;;
  esac
}
gone() { [[ -z $(squeue -h -j "$1" -o '%i' 2>/dev/null) ]]; }
lines_at_least() { [[ -f $1 ]] && (($(wc -l < "$1") >= $2)); }
has_line() { [[ -f $2 ]] && grep -q -- "$1" "$2"; }
