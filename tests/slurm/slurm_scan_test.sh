#!/usr/bin/env bash
# The Slurm path of examples/scan on the one-node test cluster of
# cluster.sh, with the project's slurm-array.sh as the batch script:
#
#   array      a beta scan (4^3 x 2, beta 1.6 and 2.2, two seeds) as a job
#              array; every point completes, and every result file, the
#              final configuration and the checkpoint are byte-identical to
#              the same point run directly; gauge-sim-analyze --scan gives
#              the summary and the plot.
#   timelimit  a point with a time limit of one minute and the warning
#              --signal=B:USR1@50: the program itself stops on the warning
#              (its output, run.out, says so), checkpoints, the task requeues itself
#              and continues; the chain is byte-identical to an
#              uninterrupted one.
#   scancel    scancel of a running point: the task is not requeued, every
#              result file holds whole lines up to the checkpoint, and the
#              task submitted again continues the chain to results
#              byte-identical to an uninterrupted one.
#   installed  cmake --install into a scratch prefix; a two-point scan
#              submitted as PREFIX/bin/gauge-sim-slurm-array (a link), with
#              the program given by name and PATH holding neither the build
#              directory nor the prefix; results as for direct runs.
#
# A chain that must still be running when Slurm stops it is given a huge
# Evol, so that no speed of the machine lets it finish first. When it is
# continued, the stand-in program "short-rest" cuts Evol to the checkpoint's
# sweep + 300 before the real program starts, and the uninterrupted chain it
# is compared with is a direct run of that length.
#
# Nothing waits for a fixed time: every wait is for an event (a line in a
# file, a job leaving the queue) with a generous deadline. Slurm holds a
# requeued job back for two minutes (its begin time); the waits shorten that
# hold for this test's own jobs to a few seconds (scontrol update
# StartTime=now+3). Not to now: slurmd revokes the credential of the
# requeued instance, with a resolution of one second, and refuses a relaunch
# of the same job within that second ("Job credential revoked"), failing it.
#
#   slurm_scan_test.sh SCENARIO SCRIPTDIR PROGRAM ANALYZE CLUSTERDIR WORKDIR CMAKE
# PROGRAM is the built gauge-sim-kp, in the build directory.
# Exit status 0 passed, 1 failed, 77 skipped (no test cluster).
set -euo pipefail
scenario=$1 scripts=$2 program=$3 analyze=$4 cluster=$5 work=$6 cmake=$7
# The cluster, the job helpers and the waits shared with the other Slurm tests.
# shellcheck source=jobs.sh
. "$(dirname -- "$0")/jobs.sh"
task_out() { printf '%s\n' "$work/slurm-$1_$2.out"; }

# The result files of a run (and its checkpoint) compared byte for byte.
same_results() {
  local a=$1 b=$2 f n=0
  for f in "$b"/*.d "$b"/last.state; do
    f=$(basename -- "$f")
    cmp -- "$a/$f" "$b/$f" || fail "$f of $a differs from $b"
    ((++n))
  done
  ((n >= 11)) || fail "only $n files to compare in $b"
  echo "$a: $n files byte-identical to the direct run"
  compared=$((${compared:-0} + n))
}
# Runs a point's chain directly, without Slurm or the scan scripts.
direct_run() {
  local params=$1 dir=$2
  mkdir -p -- "$dir"
  cp -- "$params" "$dir/parameters.in"
  (cd -- "$dir" && "$program" > run.out 2>&1) || fail "the direct run in $dir exited with $?"
}

template() {
  cat <<EOF
Beta @BETA@
Betap @BETA@
LatSize 4 4 4 2
Start 1
Iseed @SEED@
Equil 50
Evol $1
MeasSkip 1
OverRel 2
Plaq
Ploop
Checkpoint 200
EOF
}
# Stands in for the program: a continued chain (parameters.in has
# "Continue 1") gets Evol cut to 300 sweeps after its checkpoint, once.
make_short_rest() {
  cat > "$work/short-rest" <<EOF
#!/usr/bin/env bash
if grep -q '^Continue *1' parameters.in && [[ ! -e evol-cut ]]; then
  next=\$(awk '\$1 == "sweep" { print \$2 }' last.state)
  sed -i "s/^Evol .*/Evol \$((next + 300))/" parameters.in
  echo "\$((next + 300))" > evol-cut
fi
exec "$program"
EOF
  chmod +x "$work/short-rest"
}

rm -rf -- "$work"
mkdir -p -- "$work"
cd -- "$work"
compared=0
start=$SECONDS

case $scenario in
array)
  template 2000 > template.in
  "$scripts/make-scan.sh" template.in scan "1.6 2.2" "1 2"
  points=$(wc -l < scan/points)
  # A requeued point has Start 2 and Continue 1 added to its parameters.in;
  # the direct runs use the parameters as made.
  mkdir originals
  while read -r p; do cp -- "scan/$p/parameters.in" "originals/$p.in"; done < scan/points
  submit --array="1-$points" --time=2 "$scripts/slurm-array.sh" "$work/scan" "$program"
  for ((k = 1; k <= points; ++k)); do
    wait_for "task $k to finish" 240 task_done "$(task_out "$job" "$k")"
  done
  wait_for "job $job to leave the queue" 120 gone "$job"
  requeues=0
  for ((k = 1; k <= points; ++k)); do
    p=$(sed -n "${k}p" scan/points)
    grep -q "runs point $p " "$(task_out "$job" "$k")" || fail "task $k did not run point $p"
    requeues=$((requeues + $(grep -c "requeueing task" "$(task_out "$job" "$k")" || true)))
    direct_run "originals/$p.in" "direct/$p"
    same_results "scan/$p" "direct/$p"
  done
  echo "$points points, $requeues requeues, $compared files compared"

  "$analyze" --plain --scan scan/points > summary.txt || fail "gauge-sim-analyze --scan exited with $?"
  cat summary.txt
  (($(tail -n +2 summary.txt | wc -l) == points)) || fail "the summary does not have $points points"
  awk 'NR > 1 { s[$2] += $5; n[$2]++ }
       END { lo = s["1.6"] / n["1.6"]; hi = s["2.2"] / n["2.2"]; exit !(n["1.6"] == 2 && hi > lo) }' \
    summary.txt || fail "<|L|> is not larger at beta = 2.2"
  if command -v gnuplot >/dev/null; then
    "$analyze" --scan scan/points --plot scan > plot.txt || fail "gauge-sim-analyze --plot scan exited with $?"
    for f in scan/scan.png scan/scan.svg scan/scan.dat scan/scan.gp; do
      [[ -s $f ]] || fail "the scan plot did not make $f"
    done
    echo "plot: scan/scan.png, scan/scan.svg"
  else
    echo "gnuplot is not installed: the plot is not checked"
  fi
  ;;

timelimit)
  template 100000000 > template.in
  "$scripts/make-scan.sh" template.in scan "2.2" "7"
  p=$(cat scan/points)
  cp -- "scan/$p/parameters.in" original.in
  make_short_rest
  submit --array=1 --time=1 --signal=B:USR1@50 "$scripts/slurm-array.sh" "$work/scan" "$work/short-rest"
  out=$(task_out "$job" 1)
  wait_for "the point to finish" 280 task_done "$out"
  wait_for "job $job to leave the queue" 120 gone "$job"
  cat -- "$out"
  grep -q "ended with status 3" "$out" || fail "the point was not stopped with a checkpoint"
  requeues=$(grep -c "requeueing task" "$out" || true)
  ((requeues >= 1)) || fail "the task did not requeue itself"
  restarts=$(scontrol show job "${job}_1" | sed -n 's/.*Restarts=\([0-9]*\).*/\1/p')
  ((restarts == requeues)) || fail "Slurm counts $restarts restarts, the task $requeues requeues"
  state=$(scontrol show job "${job}_1" | sed -n 's/.*JobState=\([A-Z]*\).*/\1/p')
  [[ $state == COMPLETED ]] || fail "the task ended as $state"
  # The program, not only the batch shell, received the warning.
  stopped=$(sed -n 's/^Stopped on request after sweep \([0-9]*\); checkpoint written.*/\1/p' "scan/$p/run.out" | head -n 1)
  [[ -n $stopped ]] || fail "the program's run.out does not say it was stopped"
  grep -q "Continuing from the checkpoint at sweep $((stopped + 1))\$" "scan/$p/run.out" ||
    fail "the requeued task did not continue from the checkpoint after sweep $stopped"
  evol=$(cat "scan/$p/evol-cut")
  sed -i "s/^Evol .*/Evol $evol/" original.in
  direct_run original.in direct
  same_results "scan/$p" direct
  echo "stopped by the time-limit warning after sweep $stopped, $requeues requeue(s), chain of $evol sweeps, $compared files compared"
  ;;

scancel)
  template 100000000 > template.in
  "$scripts/make-scan.sh" template.in scan "1.6" "3"
  p=$(cat scan/points)
  cp -- "scan/$p/parameters.in" original.in
  make_short_rest
  submit --array=1 --time=2 "$scripts/slurm-array.sh" "$work/scan" "$work/short-rest"
  out=$(task_out "$job" 1)
  wait_for "1000 measurements" 240 lines_at_least "scan/$p/Ploop.d" 1000
  scancel "$job"
  echo "scancel $job"
  wait_for "the point to stop" 120 has_line "ended with status" "$out"
  wait_for "job $job to leave the queue" 120 gone "$job"
  cat -- "$out"
  grep -q "ended with status 3" "$out" || fail "the cancelled point did not stop with a checkpoint"
  ! grep -q "requeueing" "$out" || fail "a cancelled task requeued itself"
  state=$(scontrol show job "${job}_1" | sed -n 's/.*JobState=\([A-Z]*\).*/\1/p')
  [[ $state == CANCELLED ]] || fail "the task ended as $state"
  next=$(awk '$1 == "sweep" { print $2 }' "scan/$p/last.state")
  for f in Plaq.d Ploop.d; do
    [[ -z $(tail -c 1 -- "scan/$p/$f") ]] || fail "$f ends in a partial line"
    n=$(wc -l < "scan/$p/$f")
    ((n == next)) || fail "$f has $n lines, the checkpoint is at sweep $next"
  done
  echo "cancelled with whole lines and a checkpoint at sweep $next"
  # Submitting the task again continues it from the checkpoint.
  submit --array=1 --time=2 "$scripts/slurm-array.sh" "$work/scan" "$work/short-rest"
  out=$(task_out "$job" 1)
  wait_for "the resubmitted point to finish" 240 task_done "$out"
  grep -q "Continuing from the checkpoint at sweep $next\$" "scan/$p/run.out" ||
    fail "the resubmitted task did not continue from the checkpoint at sweep $next"
  evol=$(cat "scan/$p/evol-cut")
  sed -i "s/^Evol .*/Evol $evol/" original.in
  direct_run original.in direct
  same_results "scan/$p" direct
  echo "continued from sweep $next to $evol, $compared files compared"
  ;;

installed)
  # The installed commands, submitted through their link in PREFIX/bin,
  # with neither the build directory nor the prefix on PATH.
  "$cmake" --install "$(dirname -- "$program")" --prefix "$work/prefix" > install.log || fail "cmake --install exited with $?"
  export PATH=/usr/local/bin:/usr/bin:/bin
  template 500 > template.in
  "$work/prefix/bin/gauge-sim-make-scan" template.in scan "1.8" "4 5"
  mkdir originals
  while read -r p; do cp -- "scan/$p/parameters.in" "originals/$p.in"; done < scan/points
  submit --array=1-2 --time=2 "$work/prefix/bin/gauge-sim-slurm-array" "$work/scan" gauge-sim-kp
  for k in 1 2; do wait_for "task $k to finish" 240 task_done "$(task_out "$job" "$k")"; done
  while read -r p; do
    direct_run "originals/$p.in" "direct/$p"
    same_results "scan/$p" "direct/$p"
  done < scan/points
  echo "2 points with the installed scripts, $compared files compared"
  ;;

*)
  echo "unknown scenario '$scenario'" >&2
  exit 2
  ;;
esac
echo "passed in $((SECONDS - start)) s"
