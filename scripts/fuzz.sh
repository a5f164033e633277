#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 10; CI uses a short budget)
# Seeds come from tests/fuzz/corpus/<target>; a crash fails the script and leaves
# its input in build-fuzz/findings/ to be turned into a regression test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
"$root/scripts/deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRAXEL_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-2}" --target fuzz_all
mkdir -p "$build/findings" "$build/work"
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
printf '%-16s %12s %8s %s\n' target executions seconds findings
status=0
for seeds in "$root"/tests/fuzz/corpus/*/; do
  t=$(basename "$seeds")
  work="$build/work/$t"
  mkdir -p "$work"
  log="$build/work/$t.log"
  if "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/findings/$t-" "$work" "$seeds" >"$log" 2>&1; then
    found=0
  else
    found=1
    status=1
  fi
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo "?")
  printf '%-16s %12s %8s %s\n' "$t" "$runs" "$seconds" "$found"
  [ $found = 0 ] || tail -30 "$log"
done
exit $status
