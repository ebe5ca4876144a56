#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors) and runs every test, then does the
# same under ThreadSanitizer in a build folder of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/check-unity-names.sh  # the suites compile in batches: no two helpers may overload each other
# Clones in other folders share the compiler cache: with the debug-prefix map ccache hashes
# the build folder relative to the clone (as in fuzz.sh), not by its full path.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
prefix_map="-fdebug-prefix-map=$(pwd)=."
build_jobs=${ORVANE_BUILD_JOBS:-$(nproc)}
build=${ORVANE_TEST_BUILD_DIR:-build/sanitize}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON -DORVANE_TESTS=ON -DORVANE_WERROR=ON \
  -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map" >/dev/null
cmake --build "$build" -j "$build_jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=$(nproc)
./scripts/offline.sh ctest --test-dir "$build" --output-on-failure -j "$((jobs * 2))" --timeout 300

tsan_build=${ORVANE_TSAN_BUILD_DIR:-build/tsan}
cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_TSAN=ON -DORVANE_TESTS=ON -DORVANE_WERROR=ON \
  -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map" >/dev/null
cmake --build "$tsan_build" -j "$build_jobs"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
./scripts/offline.sh ctest --test-dir "$tsan_build" --output-on-failure -j "$jobs" --timeout 300
