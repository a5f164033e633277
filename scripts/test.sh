#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite, then the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer, serflash's worker, window and
# production-line and station tests with ThreadSanitizer, and every fuzz target for a short budget.
#   scripts/test.sh            everything (what CI runs)
#   scripts/test.sh --quick    the plain build's tests only
# Nothing it starts may outlive it: after each stage, and at its end, any process of
# its own still running (a program a test started and did not end, as whatever user)
# is named and ended, and the command fails (scripts/own_processes.py).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${BRAXEL_TEST_ROOT:-}" != "$PPID" ]; then
  "$root/scripts/deps.sh"
  exec python3 "$root/scripts/own_processes.py" run -- bash "$root/scripts/test.sh" "$@"
fi
leftovers() { "$root/scripts/own_processes.py" check "$1"; }
export QT_QPA_PLATFORM=offscreen

echo "== tests"
"$root/scripts/build.sh"
(cd "${BUILD_DIR:-$root/build}" && ctest --output-on-failure -j2 --timeout 300)
leftovers "the tests"
[ "${1:-}" = "--quick" ] && exit 0

echo "== package: lintian, then the installed road"
(cd "${BUILD_DIR:-$root/build}" && rm -f braxel_*.deb && cpack >/dev/null)
deb=$(ls "${BUILD_DIR:-$root/build}"/braxel_*.deb)
findings=$(lintian --allow-root --tag-display-limit 0 "$deb" 2>&1 || true)
if [ -n "$findings" ]; then echo "$findings"; echo "lintian: the package is not clean"; exit 1; fi
echo "lintian: $(basename "$deb") clean"
"$root/tests/installed_road.sh" "$deb" "${BUILD_DIR:-$root/build}/bin"
leftovers "the installed road"

echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer"
BUILD_DIR="$root/build-asan" BUILD_TYPE=Debug CMAKE_EXTRA="-DBRAXEL_SANITIZE=ON" "$root/scripts/build.sh"
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$root/tests/lsan.supp":print_suppressions=0 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j2 --timeout 300)
leftovers "the tests with AddressSanitizer"

echo "== serflash's worker, window, production-line and station tests with ThreadSanitizer"
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRAXEL_TSAN=ON >/dev/null
cmake --build "$root/build-tsan" -j2 --target test_serflash test_faults serflash test_production braxel-cli test_station_tabs
# die_after_fork=0: children that exec at once (serflash started by a test) are no finding;
# the programs the tests start are built with the sanitizer too and stop on a finding
tsan() { TSAN_OPTIONS=halt_on_error=1:die_after_fork=0:suppressions="$root/tests/tsan.supp" "$@"; }
for t in test_serflash test_faults test_production; do tsan "$root/build-tsan/bin/$t"; done
# The station's port threads (plug-and-write on several lines, Stop and close at any
# moment) and the Record tab's reader
BRAXEL_SOAK_SECONDS=10 tsan "$root/build-tsan/bin/test_station_tabs" \
  --gtest_filter='StationTabs.StopAndCloseAtAnyMomentWriteNothingMore:StationTabs.ClosingWhileWritingAsksWithNoAsTheDefault:StationTabs.TheRecordTabOpensAndClosesCleanly:StationTabs.RecordTabAfterAMixedRun:StationTabs.TheWindowAnswersWhileTheServerDoesNot'
leftovers "the tests with ThreadSanitizer"

echo "== fuzzing, a short budget per target"
"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-5}"
leftovers "fuzzing"
