#!/usr/bin/env bash
# Installs what is missing, builds the programs into build/release/stage and runs the
# client from there. Arguments are passed on to the client.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=build/release
# Clones in other folders share the compiler cache (the debug-prefix map as in test.sh).
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
prefix_map="-fdebug-prefix-map=$(pwd)=."
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_TESTS=OFF \
  -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map" >/dev/null
cmake --build "$build" -j "${ORVANE_BUILD_JOBS:-$(nproc)}"
client="$build/stage/bin/orvane"
if [ -x "$client" ]; then
  exec "$client" "$@"
fi
echo "Built everything under $build; the client program is not part of this build yet."
