#!/usr/bin/env bash
# Runs the stress programs of tests/stress under AddressSanitizer and under
# ThreadSanitizer, each for the given number of seconds (default 60). Any sanitizer
# report, hang or failed program ends the script with an error.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
for kind in asan tsan; do
  build=build/stress-$kind
  flag=-DORVANE_SANITIZE=ON
  [ "$kind" = tsan ] && flag=-DORVANE_TSAN=ON
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$flag" -DORVANE_TESTS=ON -DORVANE_STRESS=ON >/dev/null
  cmake --build "$build" -j "${ORVANE_BUILD_JOBS:-$(nproc)}" --target oim_thread_stress sigslot_stress login_loop_stress server_link_stress
  for program in oim_thread_stress sigslot_stress login_loop_stress server_link_stress; do
    echo "== $program under $kind, ${seconds}s"
    # A hang is a failure too: the run gets its length and a minute more.
    timeout --signal=ABRT "$((seconds + 60))" "$build/tests/stress/$program" "$seconds"
  done
done
