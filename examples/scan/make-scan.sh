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
# list) stays valid.
set -euo pipefail
if (($# != 4)); then
  sed -n '2,13p' "$0" >&2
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
for seed in "${seeds[@]}"; do
  [[ $seed =~ ^[0-9]+$ ]] || { echo "make-scan.sh: seed '$seed' is not a whole number" >&2; exit 2; }
done
mkdir -p -- "$scan"
list=$scan/points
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
