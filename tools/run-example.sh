#!/usr/bin/env bash
# Builds the two programs and the analysis tool in build/ and runs the
# bundled example parameter file in a working directory of its own
# (out/example, or the directory given). Builds only the programs, so it
# neither needs nor disturbs the tests that tools/test.sh builds in the same
# directory. CMAKE_BUILD_PARALLEL_LEVEL sets the build jobs (default: all
# cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
"$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" -j"$jobs" --target gauge-sim-kp gauge-sim-creutz gauge-sim-analyze
work=${1:-$top/out/example}
mkdir -p "$work"
cp "$top/examples/parameters.in" "$work/parameters.in"
cd "$work"
"$top/build/gauge-sim-kp"
echo
echo "Results in $work:"
ls -l "$work"
