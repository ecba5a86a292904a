#!/usr/bin/env bash
# Builds both programs and runs the bundled example parameter file in a
# working directory of its own (out/example, or the directory given).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DGAUGE_SIM_TESTS=OFF >/dev/null
cmake --build "$top/build" -j"$(nproc)"
work=${1:-$top/out/example}
mkdir -p "$work"
cp "$top/examples/parameters.in" "$work/parameters.in"
cd "$work"
"$top/build/gauge-sim-kp"
echo
echo "Results in $work:"
ls -l "$work"
