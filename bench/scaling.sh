#!/usr/bin/env bash
# Speed and scaling of gauge-sim-mpi: the time of one heat-bath and of one
# over-relaxation link update, with strong scaling (a 32^4 lattice on 1, 2,
# 4, 8 processes) and weak scaling (16^4 sites per process), as a table.
#
#   bench/scaling.sh [PROGRAM] [REPEATS]
#
# PROGRAM defaults to build/gauge-sim-mpi, REPEATS (the fastest run of each
# counts) to 3. Environment: PROCS, the process counts (default "1 2 4 8");
# SWEEPS, the sweeps of the strong-scaling runs (default 10; the weak ones
# make 4 times as many); SAMPLER, KP or Creutz (default KP); MPIRUN_FLAGS,
# options of mpirun (default "--bind-to none": Open MPI would bind the
# processes to cores 0, 1, ..., which on a machine shared with other work
# may be the busy ones; on a node of one's own "--bind-to core" is better).
# Every run starts from a random configuration at beta = 2.5 and measures
# nothing.
#
# The three runs of a case differ only in what the sweeps do: Evol 0
# (start-up: MPI, the random start, the files), Evol n with OverRel 0 (n
# heat-bath sweeps) and Evol n with OverRel 4 (n heat-bath and 4n
# over-relaxation sweeps). The differences of their wall times give the
# heat bath and the over-relaxation alone. A link update costs
#   ns = wall time · processes / (4 · sites · sweeps),
# the core time per link; the efficiency is ns on 1 process / ns on N (1 for
# perfect scaling, strong and weak alike). Wall times come from date +%s.%N
# around mpirun; the figures are only as steady as the machine is quiet.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program=$(readlink -f -- "${1:-$top/build/gauge-sim-mpi}")
repeats=${2:-3}
procs=${PROCS:-1 2 4 8}
sweeps=${SWEEPS:-10}
sampler=${SAMPLER:-KP}
read -r -a mpirun_flags <<< "${MPIRUN_FLAGS---bind-to none}"
[[ -x $program ]] || { echo "scaling.sh: no program '$program' (build gauge-sim-mpi first)" >&2; exit 2; }
# Open MPI refuses to run as root unless told.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
work=$(mktemp -d "${TMPDIR:-/tmp}/gauge-sim-scaling.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

# seconds NP "N0 N1 N2 N3" EVOL OVERREL: the fastest of the repeated runs.
seconds() {
  local np=$1 lattice=$2 evol=$3 overrel=$4 i t0 t1 best='' dir
  dir=$work/run
  for ((i = 0; i < repeats; ++i)); do
    rm -rf -- "$dir"
    mkdir -p -- "$dir"
    cat > "$dir/parameters.in" <<EOF
HeatBath $sampler
Beta 2.5
Betap 2.5
LatSize $lattice
Start 1
Iseed 1
Equil 0
Evol $evol
OverRel $overrel
EOF
    t0=$(date +%s.%N)
    (cd -- "$dir" && mpirun "${mpirun_flags[@]}" -np "$np" "$program" > stdout.txt 2> stderr.txt) || {
      echo "scaling.sh: the run on $np processes of $lattice failed:" >&2
      cat -- "$dir/stderr.txt" >&2
      exit 1
    }
    t1=$(date +%s.%N)
    best=$(awk -v a="$t0" -v b="$t1" -v m="$best" 'BEGIN { t = b - a; print (m == "" || t < m) ? t : m }')
  done
  echo "$best"
}

# row NAME NP "N0 N1 N2 N3" SWEEPS: one line of the table.
ns1_hb='' ns1_or=''
row() {
  local name=$1 np=$2 lattice=$3 n=$4 sites t0 thb tor
  sites=$(awk -v l="$lattice" 'BEGIN { split(l, x, " "); print x[1] * x[2] * x[3] * x[4] }')
  t0=$(seconds "$np" "$lattice" 0 0)
  thb=$(seconds "$np" "$lattice" "$n" 0)
  tor=$(seconds "$np" "$lattice" "$n" 4)
  awk -v name="$name" -v np="$np" -v lat="$lattice" -v n="$n" -v V="$sites" \
      -v t0="$t0" -v thb="$thb" -v tor="$tor" -v hb1="$ns1_hb" -v or1="$ns1_or" 'BEGIN {
    links = 4 * V * n
    hb = (thb - t0) * np / links * 1e9
    ovr = (tor - thb) * np / (4 * links) * 1e9
    if (hb1 == "") { hb1 = hb; or1 = ovr }
    gsub(" ", "x", lat)
    printf "%-6s %-14s %3d %9.3f %9.1f %9.1f %6.2f %6.2f\n", name, lat, np, (thb - t0) / n, hb, ovr, hb1 / hb, or1 / ovr
  }'
}

printf '%-6s %-14s %3s %9s %9s %9s %6s %6s\n' case lattice np 's/HBswp' 'HB ns' 'OR ns' 'E(HB)' 'E(OR)'
weak_lattice() {
  # 16^4 per process: double the extents 0, 1, 2 in turn (8 processes: 32^3 x 16).
  local np=$1 x=(16 16 16 16) k=0
  while ((np > 1)); do
    ((np % 2 == 0)) || { echo "scaling.sh: weak scaling takes powers of 2, not $1" >&2; exit 2; }
    x[k]=$((2 * x[k]))
    np=$((np / 2))
    k=$(((k + 1) % 3))
  done
  echo "${x[*]}"
}
for np in $procs; do
  line=$(row strong "$np" "32 32 32 32" "$sweeps")
  if [[ -z $ns1_hb ]]; then
    read -r _ _ _ _ ns1_hb ns1_or _ <<< "$line"
  fi
  echo "$line"
done
ns1_hb='' ns1_or=''
for np in $procs; do
  line=$(row weak "$np" "$(weak_lattice "$np")" $((4 * sweeps)))
  if [[ -z $ns1_hb ]]; then
    read -r _ _ _ _ ns1_hb ns1_or _ <<< "$line"
  fi
  echo "$line"
done
echo "# $sampler, beta 2.5, fastest of $repeats, mpirun ${mpirun_flags[*]}; ns per link update = core time (wall x processes);"
echo "# E = ns on ${procs%% *} process(es) / ns on np; s/HBswp = wall seconds per heat-bath sweep"
