#!/usr/bin/env bash
# Runs chosen tests many times in one test tree under load, and prints each failing test
# once with the first report it gave. A test that crosses threads runs here before it
# lands. Two shapes of load:
#
#   busy loops (the default): all the machine's cores, one spinning loop on each of them
#   lanes (-l): CI's own shape several times over. A lane is two cores (taskset), running
#       one round at a time with four tests at once, beside a compile of the
#       ThreadSanitizer tree at nice 19 on the same two cores that starts again whenever
#       it ends (no compiler cache: a cold CI machine compiles, it does not copy). Lanes
#       take the rounds in turn, so N lanes do the rounds N at a time.
#
#   scripts/repeat-tests.sh [-n ROUNDS] [-t tsan|sanitize|FOLDER] [-s SUITES] [-j JOBS]
#                           [-b BUSY] [-l LANES] [-c CORES] [REGEX]
#
#   -n  rounds (20)
#   -t  the tree: tsan (build/tsan, ThreadSanitizer; the default), sanitize
#       (build/sanitize, AddressSanitizer and UndefinedBehaviorSanitizer) or a build folder
#       configured by test.sh; it is configured and brought up to date first
#   -s  suites, comma-separated test folders (file,client,app): their binaries' tests only
#   -j  tests at once (twice the cores, as test.sh; four in a lane, as CI)
#   -b  busy loops beside them (one a core; none in lanes)
#   -l  lanes of two cores each (0: no lanes, the busy-loop shape)
#   -c  the cores the lanes take, as taskset reads them (all this process may use)
#   REGEX  ctest's -R: test names to run, Suite for a suite that runs in one process and
#          Suite.Test for the tests of one that runs a process a test (tests/CMakeLists.txt);
#          all of the chosen suites when none
#
# e.g. scripts/repeat-tests.sh -n 30 'FileTransfer\.AReceive'
#      scripts/repeat-tests.sh -t sanitize -n 5 -s file,client
#      scripts/repeat-tests.sh -t sanitize -n 30 -l 2 -c 0-3   (the whole suite, as CI runs it)
# Each round's ctest output stays in build/repeat/<tree>/round-N.log (the lanes' compile
# folders in build/repeat/compile-cores-A-B). Exit status 1 when any test failed in any round.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=20 tree=tsan suites="" jobs="" busy="" lanes=0 cores=""
while getopts "n:t:s:j:b:l:c:" opt; do
  case $opt in
    n) rounds=$OPTARG ;;
    t) tree=$OPTARG ;;
    s) suites=$OPTARG ;;
    j) jobs=$OPTARG ;;
    b) busy=$OPTARG ;;
    l) lanes=$OPTARG ;;
    c) cores=$OPTARG ;;
    *) sed -n '13,27p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
regex=${1:-}
is_count() { [[ $1 =~ ^[0-9]+$ ]] || { echo "repeat-tests.sh: $1 is no count" >&2; exit 2; }; }
is_count "$lanes"
if ((lanes > 0)); then
  jobs=${jobs:-4} busy=${busy:-0}
else
  jobs=${jobs:-$(($(nproc) * 2))} busy=${busy:-$(nproc)}
fi
for n in "$rounds" "$jobs" "$busy"; do is_count "$n"; done

# The cores as a list of numbers: "0-3,6" -> "0 1 2 3 6".
expand_cores() {
  local part out=()
  for part in ${1//,/ }; do
    if [[ $part =~ ^([0-9]+)-([0-9]+)$ ]]; then
      out+=($(seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"))
    else
      out+=("$part")
    fi
  done
  echo "${out[@]}"
}
lane_cores=()
if ((lanes > 0)); then
  [ -n "$cores" ] || cores=$(taskset -pc $$ | sed 's/.*: //')
  read -r -a core_list <<<"$(expand_cores "$cores")"
  if ((${#core_list[@]} < lanes * 2)); then
    echo "repeat-tests.sh: $lanes lanes need $((lanes * 2)) cores, $cores has ${#core_list[@]}" >&2
    exit 2
  fi
  for ((k = 0; k < lanes; k++)); do lane_cores+=("${core_list[2 * k]},${core_list[2 * k + 1]}"); done
fi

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
# Whole, not piped into a grep that may stop reading early. It also lists each binary's
# tests once before the rounds start, so that lanes running ctest side by side never
# write those lists at the same time.
listed=$(ctest "${ctest_args[@]}" -N)
if ! grep -q "^ *Test *#" <<<"$listed"; then
  echo "repeat-tests.sh: no test in $dir matches" >&2
  exit 2
fi

logs=build/repeat/$(basename "$dir")
rm -rf "$logs"
mkdir -p "$logs"
load_pids=()
stop_load() {
  # Each load runs in a process group of its own (set -m): stopping the group stops a
  # compile's ninja and its compilers too.
  local pid
  for pid in "${load_pids[@]}"; do kill -- -"$pid" 2>/dev/null || true; done
  load_pids=()
}
trap stop_load EXIT
set -m
for ((i = 0; i < busy; i++)); do
  sh -c 'while :; do :; done' &
  load_pids+=($!)
done

# A lane's compile: the ThreadSanitizer tree's configuration in a folder of the lane's
# cores' own (two runs side by side on other cores do not share it), built from nothing
# again and again, at the lowest priority on the lane's cores.
start_lane_compile() {
  local k=$1 compile=build/repeat/compile-cores-${lane_cores[$1]/,/-}
  (tsan_build=$compile && configure_tsan_tree)
  (
    while :; do
      CCACHE_DISABLE=1 nice -n 19 taskset -c "${lane_cores[k]}" ninja -C "$compile" -j 2 >/dev/null 2>&1 || true
      ninja -C "$compile" -t clean >/dev/null 2>&1 || true
    done
  ) &
  load_pids+=($!)
}
set +m

run_round() {
  local round=$1 pin=${2:-}
  local log=$logs/round-$round.log
  if [ -n "$pin" ]; then
    taskset -c "$pin" ./scripts/offline.sh ctest "${ctest_args[@]}" >"$log" 2>&1 || true
  else
    ./scripts/offline.sh ctest "${ctest_args[@]}" >"$log" 2>&1 || true
  fi
}

# The names of the tests a round's log says failed, one a line; also a round that ran nothing.
round_failures() {
  local round=$1 log=$logs/round-$1.log
  # ctest's closing list: "  17 - Suite.Name (Failed)".
  sed -n '/^The following tests FAILED:/,$s/^[[:space:]]*[0-9]* - \(.*\) ([^)]*)$/\1/p' "$log"
  grep -q "tests passed" "$log" || echo "(round $round ran no tests: see $log)"
}

say_round() {
  local round=$1 where=${2:-} names
  mapfile -t names < <(round_failures "$round")
  if ((${#names[@]})); then
    echo "round $round of $rounds$where: ${#names[@]} failed: ${names[*]}"
  else
    echo "round $round of $rounds$where: none failed"
  fi
}

if ((lanes > 0)); then
  set -m
  for ((k = 0; k < lanes; k++)); do start_lane_compile "$k"; done
  set +m
  lane_pids=()
  for ((k = 0; k < lanes; k++)); do
    (
      for ((round = k + 1; round <= rounds; round += lanes)); do
        run_round "$round" "${lane_cores[k]}"
        say_round "$round" " (lane $k, cores ${lane_cores[k]})"
      done
    ) &
    lane_pids+=($!)
  done
  wait "${lane_pids[@]}"
else
  for ((round = 1; round <= rounds; round++)); do
    run_round "$round"
    say_round "$round"
  done
fi
stop_load

declare -A failed_rounds=() first_report=()
for ((round = 1; round <= rounds; round++)); do
  mapfile -t names < <(round_failures "$round")
  for name in "${names[@]}"; do
    failed_rounds[$name]=$((${failed_rounds[$name]:-0} + 1))
    [ -n "${first_report[$name]:-}" ] && continue
    # The test's block in the log: its result line up to the next test's, less the lines
    # that say which tests started meanwhile.
    first_report[$name]=$(awk -v name="$name" '
      /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { inside = (index($0, " " name " ") > 0) }
      inside && !/^ +Start +[0-9]+: /' "$logs/round-$round.log")
  done
done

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
