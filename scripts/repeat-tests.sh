#!/usr/bin/env bash
# Runs chosen tests many times in one test tree while every core of the machine is kept
# busy, the way a loaded CI machine runs them, and prints each failing test once with the
# first report it gave. A test that crosses threads runs here before it lands:
#
#   scripts/repeat-tests.sh [-n ROUNDS] [-t tsan|sanitize|FOLDER] [-s SUITES] [-j JOBS]
#                           [-b BUSY] [REGEX]
#
#   -n  rounds (20)
#   -t  the tree: tsan (build/tsan, ThreadSanitizer; the default), sanitize
#       (build/sanitize, AddressSanitizer and UndefinedBehaviorSanitizer) or a build folder
#       configured by test.sh; it is configured and brought up to date first
#   -s  suites, comma-separated test folders (file,client,app): their binaries' tests only
#   -j  tests at once (twice the cores, as test.sh)
#   -b  busy loops beside them (one a core)
#   REGEX  ctest's -R: test names (Suite.Test) to run; all of the chosen suites when none
#
# e.g. scripts/repeat-tests.sh -n 30 'FileTransfer\.AReceive'
#      scripts/repeat-tests.sh -t sanitize -n 5 -s file,client
# Each round's ctest output stays in build/repeat/<tree>/round-N.log. Exit status 1 when
# any test failed in any round.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=20 tree=tsan suites="" jobs=$(($(nproc) * 2)) busy=$(nproc)
while getopts "n:t:s:j:b:" opt; do
  case $opt in
    n) rounds=$OPTARG ;;
    t) tree=$OPTARG ;;
    s) suites=$OPTARG ;;
    j) jobs=$OPTARG ;;
    b) busy=$OPTARG ;;
    *) sed -n '6,15p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
regex=${1:-}
for n in "$rounds" "$jobs" "$busy"; do
  [[ $n =~ ^[0-9]+$ ]] || { echo "repeat-tests.sh: $n is no count" >&2; exit 2; }
done

. ./scripts/test-trees.sh
case $tree in
  tsan) dir=$tsan_build; configure_tsan_tree ;;
  sanitize) dir=$build; configure_sanitize_tree ;;
  *)
    dir=$tree
    [ -f "$dir/CMakeCache.txt" ] || { echo "repeat-tests.sh: $dir is no configured build folder" >&2; exit 2; }
    ;;
esac
built=$(mktemp)
if ! ninja -C "$dir" -j "${ORVANE_BUILD_JOBS:-$(nproc)}" >"$built" 2>&1; then
  cat "$built" >&2
  rm -f "$built"
  echo "repeat-tests.sh: the build of $dir failed" >&2
  exit 1
fi
rm -f "$built"

ctest_args=(--test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300)
[ -n "$regex" ] && ctest_args+=(-R "$regex")
if [ -n "$suites" ]; then
  ctest_args+=(-L "^(${suites//,/|})\$")  # each suite's tests carry its folder as their label
fi
listed=$(ctest "${ctest_args[@]}" -N)  # whole, not piped into a grep that may stop reading early
if ! grep -q "^ *Test *#" <<<"$listed"; then
  echo "repeat-tests.sh: no test in $dir matches" >&2
  exit 2
fi

logs=build/repeat/$(basename "$dir")
rm -rf "$logs"
mkdir -p "$logs"
busy_pids=()
stop_busy() {
  ((${#busy_pids[@]})) && kill "${busy_pids[@]}" 2>/dev/null
  busy_pids=()
}
trap stop_busy EXIT
for ((i = 0; i < busy; i++)); do
  sh -c 'while :; do :; done' &
  busy_pids+=($!)
done

declare -A failed_rounds=() first_report=()
for ((round = 1; round <= rounds; round++)); do
  log=$logs/round-$round.log
  ./scripts/offline.sh ctest "${ctest_args[@]}" >"$log" 2>&1 || true
  # ctest's closing list: "  17 - Suite.Name (Failed)"; also a round that ran nothing.
  mapfile -t names < <(sed -n '/^The following tests FAILED:/,$s/^[[:space:]]*[0-9]* - \(.*\) ([^)]*)$/\1/p' "$log")
  if ! grep -q "tests passed" "$log"; then
    names+=("(round $round ran no tests: see $log)")
  fi
  for name in "${names[@]}"; do
    failed_rounds[$name]=$((${failed_rounds[$name]:-0} + 1))
    [ -n "${first_report[$name]:-}" ] && continue
    # The test's block in the log: its result line up to the next test's, less the lines
    # that say which tests started meanwhile.
    first_report[$name]=$(awk -v name="$name" '
      /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { inside = (index($0, " " name " ") > 0) }
      inside && !/^ +Start +[0-9]+: /' "$log")
  done
  if ((${#names[@]})); then
    echo "round $round of $rounds: ${#names[@]} failed: ${names[*]}"
  else
    echo "round $round of $rounds: none failed"
  fi
done
stop_busy

if ((${#failed_rounds[@]} == 0)); then
  echo "repeat-tests.sh: no failure in $rounds rounds ($dir)"
  exit 0
fi
for name in "${!failed_rounds[@]}"; do
  echo
  echo "=== $name: failed in ${failed_rounds[$name]} of $rounds rounds; its first report:"
  echo "${first_report[$name]}"
done
exit 1
