#!/usr/bin/env bash
# Builds everything and runs the test suite twice: an optimised build, and a
# build under AddressSanitizer and UndefinedBehaviorSanitizer (with
# LeakSanitizer). Installs missing packages first (as root).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)
tools/install-deps.sh --all

echo "=== Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build -L 'quick|analysis|physics' -j"$jobs" --output-on-failure

echo "=== Sanitizer build and tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAUGE_SIM_SANITIZE=ON
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan -L 'quick|analysis' -j"$jobs" --output-on-failure
