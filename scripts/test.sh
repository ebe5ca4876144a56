#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice, each build with warnings
# as errors (the trees are described in test-trees.sh):
#   build/sanitize  clang with AddressSanitizer and UndefinedBehaviorSanitizer (-O1), also
#                   the fuzz build: its libFuzzer targets replay their corpora as tests, and
#                   scripts/fuzz.sh can run them from here (ORVANE_FUZZ_BUILD_DIR=build/sanitize
#                   ORVANE_FUZZ_NO_BUILD=1)
#   build/tsan      g++ -O2 with ThreadSanitizer, which is also the optimised g++ warning build
# The tests run in a network namespace with only loopback up (scripts/offline.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh --fuzz
./scripts/check-unity-names.sh  # libraries and suites compile in batches: no two helpers may overload each other
./scripts/check-layers.sh  # no library includes from one it does not link to
. ./scripts/test-trees.sh
build_jobs=${ORVANE_BUILD_JOBS:-$(nproc)}
jobs=$(nproc)

configure_sanitize_tree
cmake --build "$build" -j "$build_jobs"

# The ThreadSanitizer tree's bench/ links would cost the first tree several minutes: it
# builds while the AddressSanitizer tests run, at the lowest priority. The tests spend most
# of their time waiting on sockets, timers and the programs they start, and the build takes
# the processor time they leave, not the time they need.
configure_tsan_tree
tsan_log=$tsan_build/build.log
nice -n 19 ninja -C "$tsan_build" -j "$build_jobs" >"$tsan_log" 2>&1 &  # ninja, not cmake --build: stopping ninja stops its compilers
tsan_builder=$!
trap 'kill "$tsan_builder" 2>/dev/null || true' EXIT  # a failed or interrupted run leaves no build behind

asan_tests=0
./scripts/offline.sh ctest --test-dir "$build" --output-on-failure -j "$((jobs * 2))" --timeout 300 || asan_tests=$?
tsan_built=0
wait "$tsan_builder" || tsan_built=$?
trap - EXIT
if [ "$tsan_built" -ne 0 ]; then
  cat "$tsan_log" >&2
  echo "test.sh: the ThreadSanitizer build failed (its output above, also in $tsan_log)" >&2
  exit "$tsan_built"
fi
[ "$asan_tests" -eq 0 ] || exit "$asan_tests"

# Twice as many tests as cores, as above: the longest tests mostly wait on their servers,
# programs and time-outs (the slowest take under 30 s in either tree, loaded or not).
./scripts/offline.sh ctest --test-dir "$tsan_build" --output-on-failure -j "$((jobs * 2))" --timeout 300
