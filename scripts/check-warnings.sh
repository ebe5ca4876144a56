#!/usr/bin/env bash
# Builds the libraries and programs once more with warnings as errors, with g++ at -O3 (some
# warnings appear only with optimisation, and -O3 inlines more). CI does not run it: test.sh
# builds everything, the tests included, with warnings as errors in g++ at -O2 (its
# ThreadSanitizer tree) and in clang (its AddressSanitizer tree). The tests are left out
# here; ORVANE_WARNINGS_TESTS=ON builds them too.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=${ORVANE_BUILD_JOBS:-$(nproc)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}  # clones in other folders share the compiler cache
# g++ 12 at -O3 reports overlaps, overreads and out-of-bounds copies inside inlined std::string,
# std::copy and std::vector code that cannot happen (compiler bugs 105329, 105651); those kinds are
# left to the clang build and the sanitizers, every other warning stays an error.
cmake -S . -B build/werror-gcc -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS="${ORVANE_WARNINGS_TESTS:-OFF}" \
  -DORVANE_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-Wno-restrict -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
cmake --build build/werror-gcc -j "$jobs"
