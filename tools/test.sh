#!/usr/bin/env bash
# Checks the formatting of the C++ sources, then builds everything and runs
# the test suite twice: an optimised build (in
# build/, shared with tools/run-example.sh), and a build under
# AddressSanitizer and UndefinedBehaviorSanitizer with LeakSanitizer (in
# build-asan/). Installs missing packages first (as root). Every build
# directory is configured with the tests on, whatever it held before, and a
# label that selects no test is an error, not a pass.
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL set the build and test
# jobs (default: all cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build_jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
test_jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
tools/install-deps.sh --all

suite() {
  local dir=$1 labels=$2
  ctest --test-dir "$dir" -L "$labels" -j"$test_jobs" --output-on-failure --no-tests=error
}

echo "=== Formatting"
tools/check-format.sh

echo "=== Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGAUGE_SIM_TESTS=ON -DGAUGE_SIM_SANITIZE=OFF
cmake --build build -j"$build_jobs"
suite build 'quick|analysis|physics|docs'
# The scan scripts on a one-node Slurm cluster that the tests start and stop
# (they skip, saying why, where the daemons cannot run).
echo "=== Slurm tests"
ctest --test-dir build -L slurm -j4 --output-on-failure --no-tests=error

echo "=== Sanitizer build and tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAUGE_SIM_TESTS=ON -DGAUGE_SIM_SANITIZE=ON
cmake --build build-asan -j"$build_jobs"
suite build-asan 'quick|analysis'
