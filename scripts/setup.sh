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
[ ${#missing[@]} -gt 0 ] || exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
lock_wait=${ORVANE_APT_LOCK_WAIT:-600}  # seconds

# apt-get with its arguments, waiting while another package manager (an unattended
# upgrade, a second copy of this script) holds a package lock: apt-get refuses with
# "Could not get lock", which we report once and then wait out, up to lock_wait seconds.
# dpkg's locks apt-get waits for itself when DPkg::Lock::Timeout allows it; the lock of
# the package lists, which `apt-get update` takes, it does not, so that refusal is tried
# again every few seconds. Messages in English, so that the refusal is recognised.
apt_get() {
  local deadline=$((SECONDS + lock_wait)) timeout=0 said=0 rc err
  err=$(mktemp)
  while :; do
    rc=0
    $sudo env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$timeout" "$@" 2>"$err" || rc=$?
    if [ "$rc" -ne 0 ] && grep -q "Could not get lock" "$err" && [ "$SECONDS" -lt "$deadline" ]; then
      if [ "$said" -eq 0 ]; then
        echo "waiting up to ${lock_wait}s for another package manager to finish ($(grep -m1 -o 'Could not get lock.*' "$err"))"
        said=1
      fi
      timeout=$((deadline - SECONDS))
      sleep 2
      continue
    fi
    cat "$err" >&2
    rm -f "$err"
    return "$rc"
  done
}

echo "installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
