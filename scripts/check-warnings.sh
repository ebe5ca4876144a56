#!/usr/bin/env bash
# Builds everything twice more with warnings as errors: optimised with g++ (some warnings
# appear only with optimisation) and with clang. Tests are built, not run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=${ORVANE_BUILD_JOBS:-$(nproc)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}  # clones in other folders share the compiler cache
cmake -S . -B build/werror-gcc -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=ON -DORVANE_WERROR=ON \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
cmake --build build/werror-gcc -j "$jobs"
cmake -S . -B build/werror-clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=ON -DORVANE_WERROR=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build build/werror-clang -j "$jobs"
