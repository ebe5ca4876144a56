#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when one is missing, so a
# machine that has them all never touches the network. --fuzz adds the fuzz build's,
# --bench the benchmarks'.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
  liblua5.1-0-dev lua-cjson-dev libsqlite3-dev libexpat1-dev libjsoncpp-dev zlib1g-dev
  libspeex-dev libspeexdsp-dev libssl-dev libasound2-dev iproute2)
# The fuzz build (scripts/fuzz.sh, CI): clang, and libFuzzer with clang's sanitizer runtimes;
# lld, which links the sanitized test programs in a fraction of the system linker's time.
if [ "${1:-}" = --fuzz ]; then
  packages+=(clang libclang-rt-14-dev lld)
fi
# The benchmarks (scripts/bench.sh): the reference programs they run beside the project's.
if [ "${1:-}" = --bench ]; then
  packages+=(lua5.1 curl)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
