#!/usr/bin/env bash
# Makes one working directory per (beta, seed) from a template parameter
# file, with @BETA@ and @SEED@ replaced.
#
#   make-scan.sh TEMPLATE SCANDIR "BETAS" "SEEDS"
#   make-scan.sh template.in scan "1.6 1.7 1.8 1.9 2.0" "1 2"
#
# Creates SCANDIR/b<beta>_s<seed>/parameters.in and the list SCANDIR/points
# (one directory per line), which the runners read. Existing directories are
# left alone, so a scan can be extended.
set -euo pipefail
if (($# != 4)); then
  sed -n '2,10p' "$0" >&2
  exit 2
fi
template=$1 scan=$2 betas=$3 seeds=$4
[[ -f $template ]] || { echo "make-scan.sh: no template file $template" >&2; exit 2; }
mkdir -p "$scan"
for beta in $betas; do
  [[ $beta =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "make-scan.sh: beta '$beta' is not a plain number" >&2; exit 2; }
  for seed in $seeds; do
    [[ $seed =~ ^[0-9]+$ ]] || { echo "make-scan.sh: seed '$seed' is not a whole number" >&2; exit 2; }
    dir="$scan/b${beta}_s${seed}"
    if [[ ! -e $dir/parameters.in ]]; then
      mkdir -p "$dir"
      sed -e "s/@BETA@/$beta/g" -e "s/@SEED@/$seed/g" "$template" > "$dir/parameters.in"
    fi
  done
done
find "$scan" -mindepth 2 -maxdepth 2 -name parameters.in -printf '%h\n' | sort > "$scan/points"
echo "$(wc -l < "$scan/points") points in $scan/points"
