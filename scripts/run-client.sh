#!/usr/bin/env bash
# Installs what is missing, builds the programs into build/release/stage and runs the
# client from there. Arguments are passed on to the client.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_TESTS=OFF >/dev/null
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}  # clones in other folders share the compiler cache
cmake --build "$build" -j "${ORVANE_BUILD_JOBS:-$(nproc)}"
client="$build/stage/bin/orvane"
if [ -x "$client" ]; then
  exec "$client" "$@"
fi
echo "Built everything under $build; the client program is not part of this build yet."
