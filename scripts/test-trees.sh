# The two test trees, configured the same way by test.sh and repeat-tests.sh (sourced from
# the repository's top folder; it runs nothing itself):
#   build/sanitize  clang with AddressSanitizer and UndefinedBehaviorSanitizer (-O1), also
#                   the fuzz build
#   build/tsan      g++ -O2 with ThreadSanitizer, which is also the optimised g++ warning build
# ORVANE_TEST_BUILD_DIR and ORVANE_TSAN_BUILD_DIR move them.

# Clones in other folders share the compiler cache: with the debug-prefix map ccache hashes
# the build folder relative to the clone (as in fuzz.sh), not by its full path.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
prefix_map="-fdebug-prefix-map=$(pwd)=."
build=${ORVANE_TEST_BUILD_DIR:-build/sanitize}
tsan_build=${ORVANE_TSAN_BUILD_DIR:-build/tsan}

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
configure_sanitize_tree() {
  configure "$build" clang++ -DCMAKE_C_COMPILER=clang -DORVANE_BENCH=OFF -DORVANE_FUZZ=ON -DORVANE_SANITIZE=OFF -DORVANE_TSAN=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map"
}

# -O2 rather than a debug build: g++ reports some warnings only when optimising, and the
# tests run faster; -g1 keeps the line tables for the reports. As in check-warnings.sh, the
# optimised g++ 12 reports overlaps, overreads and out-of-bounds copies inside inlined
# std::string, std::copy and std::vector code that cannot happen (compiler bugs 105329,
# 105651): those kinds are left to clang and the sanitizers, every other warning is an error.
# It also compiles bench/ (run by scripts/bench.sh, never by the tests), so a change that
# breaks a benchmark fails the build.
# The fuzz corpora replay in the first tree only: their decoders run on one thread, so
# ThreadSanitizer adds nothing there but the time to compile them again.
configure_tsan_tree() {
  local gcc_optimised_false_alarms="-Wno-restrict -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow"
  configure "$tsan_build" g++ -DCMAKE_C_COMPILER=gcc -DORVANE_BENCH=ON -DORVANE_TSAN=ON -DORVANE_SANITIZE=OFF -DORVANE_FUZZ=OFF -DORVANE_FUZZ_REPLAY=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" \
    -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map $gcc_optimised_false_alarms"
}

# The sanitizers' options for the tests of each tree, unless the caller set its own.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
