#!/usr/bin/env bash
# make-scan.sh and the seeds of a scan:
#  1. Seeds that differ by 31329 really give the same chain: two direct runs
#     with Iseed 5 and 31334 write identical result files, and so do -1801
#     and 29528 (the lowest seed, and negative seeds are accepted).
#  2. make-scan.sh refuses two such seeds, given together or one of them
#     already in the scan, names both, and creates or changes nothing.
#  3. The seed range -1801 ... 2147481846 is accepted at both ends and
#     refused one past them; other text is refused.
#
#   make_scan_test.sh SCRIPTDIR PROGRAM WORKDIR
set -euo pipefail
scripts=$1 program=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf -- "$work"
mkdir -p -- "$work"
cd -- "$work"
cat > template.in <<'EOF'
Beta @BETA@
Betap @BETA@
LatSize 4 4 4 2
Start 1
Iseed @SEED@
Equil 5
Evol 20
MeasSkip 1
OverRel 1
Plaq
Ploop
EOF

echo "== 1. seeds 31329 apart share a chain"
same_chain() {
  local a=$1 b=$2 s
  for s in "$a" "$b"; do
    mkdir -p "run$s"
    sed -e 's/@BETA@/2.0/' -e "s/@SEED@/$s/" template.in > "run$s/parameters.in"
    (cd "run$s" && "$program" > out.txt 2>&1) || fail "the run with Iseed $s exited with $?"
  done
  for f in Plaq.d Ploop.d; do cmp -- "run$a/$f" "run$b/$f" || fail "Iseed $a and $b give different $f"; done
  echo "Iseed $a and $b: identical results"
}
same_chain 5 31334
same_chain -1801 29528

echo "== 2. make-scan.sh refuses seeds that share a chain"
# Every file and directory of a scan, and its list of points.
snapshot() { { find "$1" | sort; cat -- "$1/points"; } 2>/dev/null || true; }
# refused SCANDIR SEEDS A B [WHERE]: refused, naming both seeds (and where
# A is), nothing changed.
refused() {
  local scan=$1 seeds=$2 a=$3 b=$4 where=${5:-given} before
  before=$(snapshot "$scan")
  if "$scripts/make-scan.sh" template.in "$scan" "1.6 2.2" "$seeds" > make.out 2> make.err; then
    fail "make-scan.sh accepted the seeds '$seeds' in $scan"
  fi
  grep -qF -- "seeds $a ($where) and $b (given) give the same chain" make.err || fail "the message does not name $a and $b: $(cat make.err)"
  [[ $before == "$(snapshot "$scan")" ]] ||
    fail "make-scan.sh changed $scan although it refused the seeds"
  echo "refused '$seeds': $(cat make.err)"
}
refused fresh "1 2 31330" 1 31330
[[ ! -e fresh ]] || fail "a refused scan was created"
refused fresh "-1801 7 60857" -1801 60857
"$scripts/make-scan.sh" template.in scan "1.6 2.2" "1 2" > /dev/null
refused scan "3 31330" 1 31330 "point b1.6_s1 of scan"
# The same seed again extends the scan; it is not a clash.
"$scripts/make-scan.sh" template.in scan "1.9" "2 1" > /dev/null || fail "extending the scan with its own seeds failed"
(($(wc -l < scan/points) == 6)) || fail "the extended scan does not have 6 points"

echo "== 3. the seed range"
for seed in -1801 0 2147481846; do
  "$scripts/make-scan.sh" template.in "range$seed" "2.0" "$seed" > /dev/null || fail "seed $seed was refused"
  grep -qx "Iseed $seed" "range$seed/b2.0_s$seed/parameters.in" || fail "seed $seed is not in its point"
done
for seed in -1802 2147481847 99999999999 007 -0 1.5 1e3 +4 ' ' '1;touch x'; do
  if "$scripts/make-scan.sh" template.in bad "2.0" "$seed" 2> make.err; then fail "seed '$seed' was accepted"; fi
  [[ ! -e bad && ! -e x ]] || fail "make-scan.sh created files for the refused seed '$seed'"
done
echo "passed"
