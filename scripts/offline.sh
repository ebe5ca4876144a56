#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up, so anything in
# it that tries to reach beyond this machine fails at once instead of passing by luck.
# Where the machine allows no such namespace (no privilege for it), the command runs
# as it is, and a line says so.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 command [arguments...]" >&2
  exit 2
fi
if command -v unshare >/dev/null && command -v ip >/dev/null && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' offline "$@"
fi
echo "offline.sh: no network namespace here; running with the machine's network" >&2
exec "$@"
