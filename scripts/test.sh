#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test, then does the same under
# ThreadSanitizer in a build folder of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=${ORVANE_TEST_BUILD_DIR:-build/sanitize}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON -DORVANE_TESTS=ON >/dev/null
cmake --build "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=$(nproc)
ctest --test-dir "$build" --output-on-failure -j "$((jobs * 2))" --timeout 300

tsan_build=${ORVANE_TSAN_BUILD_DIR:-build/tsan}
cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_TSAN=ON -DORVANE_TESTS=ON >/dev/null
cmake --build "$tsan_build"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$tsan_build" --output-on-failure -j "$jobs" --timeout 300
