#!/usr/bin/env bash
# The scan workflow of examples/scan with GNU parallel, end to end:
#  1. make-scan.sh and parallel-scan.sh run a small scan (4^3 x 2, beta 1.6
#     and 2.2, two seeds); every job succeeds and the job log says so.
#  2. In a second, identical scan one point is stopped mid-run with SIGUSR1
#     sent to its run-point.sh; the job log records status 3. Running
#     parallel-scan.sh again (--resume-failed) reruns only that point, which
#     continues from its checkpoint to results identical, byte for byte, to
#     the uninterrupted chain of the first scan.
#  3. gauge-sim-analyze --scan reads the results back: four points, and <|L|>
#     larger in the deconfined phase at beta = 2.2 than at 1.6.
# The scan directory has a blank in its name, as users' directories may.
#
#   parallel_scan_test.sh SCRIPTDIR PROGRAM ANALYZE WORKDIR
# Exit status 0 passed, 1 failed, 77 skipped (GNU parallel not installed).
set -euo pipefail
scripts=$1 program=$2 analyze=$3 work=$4
if ! command -v parallel >/dev/null; then
  echo "GNU parallel is not installed (apt-get install parallel): skipped"
  exit 77
fi
fail() { echo "FAIL: $*" >&2; exit 1; }
# Rows of the job log with exit value $2 for the points matching $1.
jobs_with() { awk -F'\t' -v p="$1" -v s="$2" 'NR > 1 && $7 == s && $9 ~ p' "$3"; }

rm -rf -- "$work"
mkdir -p -- "$work"
cd -- "$work"
cat > template.in <<'EOF'
Beta @BETA@
Betap @BETA@
LatSize 4 4 4 2
Start 1
Iseed @SEED@
Equil 50
Evol 1000
MeasSkip 1
OverRel 2
Plaq
Ploop
Checkpoint 100
EOF

# Text that is not a number never reaches sed or a file name.
if "$scripts/make-scan.sh" template.in bad "1.6 2.2;touch x" "1" 2> make.err; then fail "make-scan accepted a bad beta"; fi
[[ ! -e bad && ! -e x ]] || fail "make-scan created files for a rejected scan"
grep -q "is not a plain number" make.err || fail "no message for a bad beta: $(cat make.err)"

echo "== 1. the scan"
"$scripts/make-scan.sh" template.in "scan one" "1.6 2.2" "1 2"
[[ $(cat "scan one/points") == $'b1.6_s1\nb1.6_s2\nb2.2_s1\nb2.2_s2' ]] || fail "points: $(cat "scan one/points")"
"$scripts/parallel-scan.sh" "scan one" "$program" -j 4 || fail "parallel-scan exited with $?"
cat "scan one/joblog"
(($(jobs_with . 0 "scan one/joblog" | wc -l) == 4)) || fail "the job log does not show 4 successes"
for p in b1.6_s1 b1.6_s2 b2.2_s1 b2.2_s2; do
  (($(wc -l < "scan one/$p/Ploop.d") == 1000)) || fail "$p: Ploop.d is not complete"
done
# Extending the list keeps the old points in their place (the job log refers
# to jobs by their line).
"$scripts/make-scan.sh" template.in "scan one" "2.2 1.6" "2 1" > /dev/null
[[ $(cat "scan one/points") == $'b1.6_s1\nb1.6_s2\nb2.2_s1\nb2.2_s2' ]] || fail "make-scan reordered the points"

echo "== 2. a point stopped mid-run and resumed"
"$scripts/make-scan.sh" template.in "scan two" "1.6 2.2" "1 2"
# Stands in for the program: in point b2.2_s1, the first time, it asks
# run-point.sh (the parent of its parent, the watcher that collects its exit
# status) to stop once the chain is past its first checkpoint.
cat > stop-once <<EOF
#!/usr/bin/env bash
if [[ \$PWD == */b2.2_s1 && ! -e stop-requested ]]; then
  : > stop-requested
  runpoint=\$(ps -o ppid= -p "\$PPID" | tr -d ' ')
  (for ((i = 0; i < 2000; ++i)); do
     if [[ -f Ploop.d ]] && ((\$(wc -l < Ploop.d) >= 150)); then kill -USR1 "\$runpoint"; exit; fi
     sleep 0.01
   done) &
fi
exec "$program"
EOF
chmod +x stop-once
status=0
"$scripts/parallel-scan.sh" "scan two" "$work/stop-once" -j 4 || status=$?
cat "scan two/joblog"
((status == 1)) || fail "parallel-scan should report one unfinished point, exited with $status"
[[ -n $(jobs_with b2.2_s1 3 "scan two/joblog") ]] || fail "the job log does not show b2.2_s1 stopped with status 3"
(($(jobs_with . 0 "scan two/joblog" | wc -l) == 3)) || fail "the other three points did not succeed"
stopped=$(wc -l < "scan two/b2.2_s1/Ploop.d")
((stopped >= 150 && stopped < 1000)) || fail "b2.2_s1 was not stopped mid-run ($stopped measurements)"
[[ -f "scan two/b2.2_s1/last.state" ]] || fail "b2.2_s1 has no checkpoint"
grep -q "Stopped on request" "scan two/b2.2_s1/run.out" || fail "b2.2_s1 run.out does not say it stopped"
echo "b2.2_s1 stopped after $stopped of 1000 measurements"

"$scripts/parallel-scan.sh" "scan two" "$program" -j 4 || fail "the resumed parallel-scan exited with $?"
cat "scan two/joblog"
(($(jobs_with b2.2_s1 0 "scan two/joblog" | wc -l) == 1)) || fail "b2.2_s1 did not finish when resumed"
(($(awk 'NR > 1' "scan two/joblog" | wc -l) == 5)) || fail "--resume-failed reran points that had finished"
# Continued, not started afresh (which, with the same seed, would give the
# same numbers too).
grep -q "Continuing from the checkpoint at sweep $stopped\$" "scan two/b2.2_s1/run.out" ||
  fail "b2.2_s1 was not continued from its checkpoint at sweep $stopped"
for f in Plaq.d Ploop.d; do
  cmp -- "scan one/b2.2_s1/$f" "scan two/b2.2_s1/$f" || fail "$f of the resumed chain differs from the uninterrupted one"
done

echo "== 3. the summary"
"$analyze" --plain --scan "scan one/points" > summary.txt || fail "gauge-sim-analyze --scan exited with $?"
cat summary.txt
# The first line is the header of column names.
(($(awk 'NR > 1' summary.txt | wc -l) == 4)) || fail "the summary does not have 4 points"
awk 'NR > 1 { s[$2] += $5; n[$2]++ }
     END { lo = s["1.6"] / n["1.6"]; hi = s["2.2"] / n["2.2"];
           printf "<|L|>: %.4f at beta 1.6, %.4f at beta 2.2\n", lo, hi; exit !(n["1.6"] == 2 && hi > lo) }' \
  summary.txt || fail "<|L|> is not larger at beta = 2.2"
echo "passed"
