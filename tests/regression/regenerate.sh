#!/bin/sh
# Rewrites the expected files of every case under data/ from the programs of
# a build directory: usage  tests/regression/regenerate.sh BUILD_DIR
#
# Only for a deliberate change of the simulated chain or of a file format.
# New expected files are trustworthy only once reference_test (the
# independent recomputation in tests/support/reference.cpp) agrees with them;
# if it does not, find out which side is wrong before keeping them.
set -eu
build=$(cd "$1" && pwd)
data=$(cd "$(dirname "$0")/data" && pwd)
files="Plaq.d Wloop.d Ploop.d WloopLarge.d PloopCor.d DecPlaq.d DecWloop.d PloopCorB.d PloopCorA.d DemEn.d last.d"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for case in "$data"/*/; do
  case=$(basename "$case")
  for sampler in kp creutz; do
    dir="$work/$case-$sampler"
    mkdir -p "$dir" "$data/$case/$sampler"
    cp "$data/$case/parameters.in" "$dir/"
    (cd "$dir" && "$build/gauge-sim-$sampler" > /dev/null)
    for f in $files; do cp "$dir/$f" "$data/$case/$sampler/$f"; done
    echo "$case/$sampler"
  done
done
