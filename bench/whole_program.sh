#!/bin/sh
# Whole-program timings: runs both programs of a build on two parameter
# files in scratch directories and reports wall time and peak memory.
#
#   bench/whole_program.sh BUILD_DIR [REPEATS]
#
# Files: examples/parameters.in (8^4, beta 2.5, 50 + 200 sweeps, OverRel 2,
# every observable, multilevel correlator, Swendsen blocking and demons
# every 25 sweeps) and a 16^4 file written below (beta 2.5, 20 + 20 sweeps,
# OverRel 2, plaquettes, Wilson loops up to 4, Polyakov loop).
set -eu
build=${1:?usage: whole_program.sh BUILD_DIR [REPEATS]}
repeats=${2:-1}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/gauge-sim-whole-XXXXXX)
trap 'rm -rf "$work"' EXIT
cat > "$work/large.in" <<'PARAMS'
Beta 2.5 0 0
Betap 2.5
LatSize 16 16 16 16
Start 1
Iseed 1
Equil 20
Evol 20
MeasSkip 5
OverRel 2
Plaq
Wloop 4
Ploop
PARAMS
cp "$here/examples/parameters.in" "$work/example.in"
printf '%-8s %-8s %10s %12s\n' program file seconds maxrss_kB
for prog in kp creutz; do
  for f in example large; do
    i=0
    while [ $i -lt "$repeats" ]; do
      d="$work/$prog-$f-$i"
      mkdir -p "$d"
      cp "$work/$f.in" "$d/parameters.in"
      (cd "$d" && /usr/bin/time -f '%e %M' -o time.txt "$build/gauge-sim-$prog" > /dev/null)
      read -r secs rss < "$d/time.txt"
      printf '%-8s %-8s %10s %12s\n' "$prog" "$f" "$secs" "$rss"
      i=$((i + 1))
    done
  done
done
