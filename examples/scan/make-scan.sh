#!/usr/bin/env bash
# Makes one working directory per (beta, seed) from a template parameter
# file, with @BETA@ and @SEED@ replaced.
#
#   make-scan.sh TEMPLATE SCANDIR "BETAS" "SEEDS"
#   make-scan.sh template.in scan "1.6 1.7 1.8 1.9 2.0" "1 2"
#
# Creates SCANDIR/b<beta>_s<seed>/parameters.in and the list SCANDIR/points,
# one point directory per line, relative to SCANDIR, which the runners and
# `gauge-sim-analyze --scan` read. Existing points are left alone and keep
# their place in the list; new ones are appended. So a scan can be extended,
# and the job log of GNU parallel (which refers to jobs by their line in the
# list) stays valid. A seed is a whole number from -1801 to 2147481846; two
# seeds that give the same chain (differing by a multiple of 31329) are
# refused, also against the seeds already in the scan.
set -euo pipefail
if (($# != 4)); then
  sed -n '2,16p' "$0" >&2
  exit 2
fi
template=$1 scan=$2 betas=$3 seeds=$4
[[ -f $template ]] || { echo "make-scan.sh: no template file '$template'" >&2; exit 2; }
grep -q '@BETA@' "$template" || { echo "make-scan.sh: '$template' has no @BETA@" >&2; exit 2; }
read -r -a betas <<< "$betas"
read -r -a seeds <<< "$seeds"
((${#betas[@]} > 0 && ${#seeds[@]} > 0)) || { echo "make-scan.sh: no betas or no seeds given" >&2; exit 2; }
# Check everything before creating anything.
for beta in "${betas[@]}"; do
  [[ $beta =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "make-scan.sh: beta '$beta' is not a plain number" >&2; exit 2; }
done
# The generator seeds itself with Iseed + 1801, which must not be negative,
# and the sum must fit an int.
min_seed=-1801 max_seed=$((2147483647 - 1801))
for seed in "${seeds[@]}"; do
  [[ $seed =~ ^-?(0|[1-9][0-9]{0,9})$ && $seed != -0 ]] || { echo "make-scan.sh: seed '$seed' is not a whole number" >&2; exit 2; }
  ((seed >= min_seed && seed <= max_seed)) || { echo "make-scan.sh: seed $seed is outside $min_seed ... $max_seed" >&2; exit 2; }
done
# RANMAR reduces Iseed + 1801 modulo 177 * 177 = 31329, so seeds that differ
# by a multiple of 31329 give the same chain: two such seeds in one scan
# (given now or already in its points) would be copies, not independent
# chains.
list=$scan/points
declare -A chain_of=() where=()
add_seed() {
  local seed=$1 from=$2 c
  c=$(((seed + 1801) % 31329))
  if [[ -n ${chain_of[$c]:-} && ${chain_of[$c]} != "$seed" ]]; then
    echo "make-scan.sh: seeds ${chain_of[$c]} (${where[$c]}) and $seed ($from) give the same chain: Iseed + 1801 is the same modulo 31329" >&2
    clash=1
  fi
  [[ -n ${chain_of[$c]:-} ]] || { chain_of[$c]=$seed; where[$c]=$from; }
}
clash=''
if [[ -f $list ]]; then
  while IFS= read -r point; do
    seed=$(awk '$1 == "Iseed" { print $2; exit }' "$scan/$point/parameters.in" 2>/dev/null) || seed=''
    if [[ $seed =~ ^-?(0|[1-9][0-9]{0,9})$ ]]; then add_seed "$seed" "point $point of $scan"; fi
  done < "$list"
fi
for seed in "${seeds[@]}"; do add_seed "$seed" "given"; done
[[ -z $clash ]] || exit 2
mkdir -p -- "$scan"
touch -- "$list"
for beta in "${betas[@]}"; do
  for seed in "${seeds[@]}"; do
    point=b${beta}_s${seed}
    if [[ ! -e $scan/$point/parameters.in ]]; then
      mkdir -p -- "$scan/$point"
      # beta and seed are checked above to be plain numbers: safe in sed.
      sed -e "s/@BETA@/$beta/g" -e "s/@SEED@/$seed/g" -- "$template" > "$scan/$point/parameters.in"
    fi
    grep -qxF -- "$point" "$list" || printf '%s\n' "$point" >> "$list"
  done
done
echo "$(wc -l < "$list") points in $list"
