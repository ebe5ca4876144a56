#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice, each build with warnings
# as errors:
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
# Clones in other folders share the compiler cache: with the debug-prefix map ccache hashes
# the build folder relative to the clone (as in fuzz.sh), not by its full path.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
prefix_map="-fdebug-prefix-map=$(pwd)=."
build_jobs=${ORVANE_BUILD_JOBS:-$(nproc)}
jobs=$(nproc)

# configure FOLDER COMPILER ARGS...: a folder configured before with another compiler starts
# afresh (CMake cannot switch a folder's compiler in place).
configure() {
  local dir=$1 cxx=$2
  shift 2
  local was=""
  [ -f "$dir/CMakeCache.txt" ] && was=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")
  if [ -n "$was" ] && [ "$(basename "$was")" != "$cxx" ]; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  cmake -S . -B "$dir" -G Ninja -DORVANE_TESTS=ON -DORVANE_WERROR=ON -DCMAKE_CXX_COMPILER="$cxx" "$@" >/dev/null
}

# Line tables are all a sanitizer report needs for its file and line numbers, and cost a
# fraction of full debug information to compile.
build=${ORVANE_TEST_BUILD_DIR:-build/sanitize}
configure "$build" clang++ -DCMAKE_C_COMPILER=clang -DORVANE_BENCH=OFF -DORVANE_FUZZ=ON -DORVANE_SANITIZE=OFF -DORVANE_TSAN=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map"
cmake --build "$build" -j "$build_jobs"

# -O2 rather than a debug build: g++ reports some warnings only when optimising, and the
# tests run faster; -g1 keeps the line tables for the reports. As in check-warnings.sh, the
# optimised g++ 12 reports overlaps, overreads and out-of-bounds copies inside inlined
# std::string, std::copy and std::vector code that cannot happen (compiler bugs 105329,
# 105651): those kinds are left to clang and the sanitizers, every other warning is an error.
gcc_optimised_false_alarms="-Wno-restrict -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow"
tsan_build=${ORVANE_TSAN_BUILD_DIR:-build/tsan}
# It also compiles bench/ (run by scripts/bench.sh, never here), so a change that breaks a
# benchmark fails the build; its sanitized links would cost the first tree several minutes.
configure "$tsan_build" g++ -DCMAKE_C_COMPILER=gcc -DORVANE_BENCH=ON -DORVANE_TSAN=ON -DORVANE_SANITIZE=OFF -DORVANE_FUZZ=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" \
  -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map $gcc_optimised_false_alarms"

# The ThreadSanitizer tree builds while the AddressSanitizer tests run, at the lowest
# priority: the tests spend most of their time waiting on sockets, timers and the programs
# they start, and the build takes the processor time they leave, not the time they need.
tsan_log=$tsan_build/build.log
nice -n 19 ninja -C "$tsan_build" -j "$build_jobs" >"$tsan_log" 2>&1 &  # ninja, not cmake --build: stopping ninja stops its compilers
tsan_builder=$!
trap 'kill "$tsan_builder" 2>/dev/null || true' EXIT  # a failed or interrupted run leaves no build behind

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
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
# programs and time-outs (the slowest takes 50 s in either tree, loaded or not).
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
./scripts/offline.sh ctest --test-dir "$tsan_build" --output-on-failure -j "$((jobs * 2))" --timeout 300
