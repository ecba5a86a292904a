#!/bin/sh
# Builds the fuzz targets of the parameter-file and configuration-file
# readers with clang++ (libFuzzer, AddressSanitizer with leak detection,
# UndefinedBehaviorSanitizer) and runs each for a bounded time.
#
#   fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]      (default 60, or $FUZZ_SECONDS)
#
# First every saved regression input of fuzz/regressions/<target>/ is run
# once; then each target fuzzes from its seed corpus (fuzz/corpus/<target>/,
# plus examples/*.in for the parameter reader) in a working corpus under
# BUILD_DIR. Any crash, hang (-timeout), leak or sanitizer report makes the
# script exit non-zero; the offending input is left in
# BUILD_DIR/artifacts/<target>/. The number of inputs tried per target is
# printed at the end.
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS_PER_TARGET]" >&2
  exit 64
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$1
seconds=${2:-${FUZZ_SECONDS:-60}}
cxx=${CXX_FUZZ:-clang++}

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; echo "fuzz: configure failed" >&2; exit 1; }
cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-4}" || { echo "fuzz: build failed" >&2; exit 1; }

# A leak, an undefined operation or a hang is a failure as much as a crash.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"

status=0
summary=""
for target in params load; do
  exe="$build/fuzz-$target"
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  log="$build/fuzz-$target.log"
  mkdir -p "$corpus" "$artifacts"
  cp "$here/corpus/$target"/* "$corpus"/ 2>/dev/null
  if [ "$target" = params ]; then
    for f in "$root"/examples/*.in; do [ -f "$f" ] && cp "$f" "$corpus/example-$(basename "$f")"; done
  fi
  case $target in
    params) maxlen=8192 ;;
    load) maxlen=16384 ;;
  esac

  regressions=$(ls "$here/regressions/$target"/* 2>/dev/null | grep -v '/README' || true)
  if [ -n "$regressions" ]; then
    # shellcheck disable=SC2086
    if ! "$exe" -timeout=10 $regressions >"$build/regressions-$target.log" 2>&1; then
      echo "fuzz: $target: a saved regression input fails again (see $build/regressions-$target.log)" >&2
      status=1
    fi
  fi

  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$maxlen" \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  [ -n "$runs" ] || runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
  [ -n "$runs" ] || runs="?"
  if [ $rc -eq 0 ] && ! grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log"; then
    outcome="no crash, hang, leak or sanitizer report"
  else
    outcome="FAILED (exit $rc; see $log and $artifacts/)"
    status=1
  fi
  line="$target: $runs inputs in ${seconds} s, corpus $(ls "$corpus" | wc -l) files: $outcome"
  summary="$summary$line
"
done

printf '%s' "$summary"
exit $status
