#!/usr/bin/env bash
# The exit status of a stopped point survives the signals that stop it.
# As scancel does, TERM goes to every process of a task at once: the batch
# script slurm-array.sh (outside Slurm here, with GAUGE_SIM_SCAN), its
# run-point.sh, the program and the scripts' helpers. Each script passes the request on while the
# program is already stopping, so the signals cut their waits short just as
# their children end, the moment at which bash can lose a child's status.
# Repeated ROUNDS times: every time the program must stop with a checkpoint
# and both scripts must report its status 3.
#
#   stop_status_test.sh SCRIPTDIR PROGRAM WORKDIR [ROUNDS]
set -euo pipefail
scripts=$1 program=$2 work=$3 rounds=${4:-20}
fail() { echo "FAIL: $*" >&2; exit 1; }
descendants() {
  local c
  for c in $(pgrep -P "$1"); do
    echo "$c"
    descendants "$c"
  done
}
rm -rf -- "$work"
mkdir -p -- "$work"
cd -- "$work"
cat > template.in <<'EOF'
Beta @BETA@
Betap @BETA@
LatSize 4 4 4 2
Start 1
Iseed @SEED@
Equil 10
Evol 100000000
MeasSkip 1
OverRel 1
Plaq
Ploop
Checkpoint 100
EOF
for ((r = 1; r <= rounds; ++r)); do
  rm -rf scan
  "$scripts/make-scan.sh" template.in scan "2.0" "$r" > /dev/null
  p=b2.0_s$r
  SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_JOB_ID=1 SLURM_JOB_ID=1 GAUGE_SIM_SCAN=$scripts \
    bash "$scripts/slurm-array.sh" "$work/scan" "$program" > task.out 2>&1 &
  batch=$!
  for ((i = 0; i < 6000; ++i)); do
    [[ -f scan/$p/Ploop.d ]] && (($(wc -l < "scan/$p/Ploop.d") >= 200)) && break
    sleep 0.01
  done
  # Every process of the task, as Slurm tracks them: the scripts, their
  # helpers and the program.
  mapfile -t procs < <(descendants "$batch")
  pgrep -x "$(basename -- "$program" | cut -c 1-15)" | grep -qxF "${procs[@]/#/-e}" || fail "round $r: the program is not among the task's processes"
  kill -TERM "$batch" "${procs[@]}" 2>/dev/null || true
  status=0
  wait "$batch" || status=$?
  ((status == 3)) || fail "round $r: slurm-array.sh exited with $status: $(cat task.out)"
  grep -q "Stopped on request after sweep .*; checkpoint written" "scan/$p/run.out" || fail "round $r: the program did not stop with a checkpoint"
  grep -q "ended with status 3$" task.out || fail "round $r: $(cat task.out)"
done
echo "$rounds rounds: status 3 every time"
