#!/usr/bin/env bash
# Builds the fuzz configuration (clang, libFuzzer, ASan and UBSan; warnings as errors) and
# runs every fuzz target, or the ones named, for the given seconds each, several at once,
# then prints one line per target: executions, coverage, corpus size and findings.
#
#   scripts/fuzz.sh [seconds per target] [target...]     e.g. scripts/fuzz.sh 600 xml
#
# Each target starts from its seeds in fuzz/corpus/<name> (with fuzz/dict/<name>.dict as
# its dictionary when there is one) and keeps what it learns in
# <build>/fuzz-work/<name>/corpus (the seeds in the tree stay small and reviewed). A finding
# leaves its reproducer in <build>/fuzz-work/<name>/findings/; copied into fuzz/corpus/<name>
# it becomes a regression test of the normal suite (fuzz_corpus.<name>). Exits 1 on any
# finding.
#
# ORVANE_FUZZ_BUILD_DIR (build/fuzz), ORVANE_FUZZ_JOBS (targets at once: half the cores),
# ORVANE_FUZZ_NO_BUILD=1 to use the build as it is, ORVANE_FUZZ_TESTS=OFF to leave the test
# suites out of the build.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${ORVANE_FUZZ_BUILD_DIR:-build/fuzz}
jobs=${ORVANE_FUZZ_JOBS:-$(( ($(nproc) + 1) / 2 ))}

if [ "${ORVANE_FUZZ_NO_BUILD:-0}" != 1 ]; then
  ./scripts/setup.sh --fuzz
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}  # clones in other folders share the compiler cache
  # With a debug-prefix map, ccache hashes the build folder relative to the clone, not its
  # full path, so a clone in another folder (CI's) finds what this one compiled.
  prefix_map="-fdebug-prefix-map=$(pwd)=."
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON -DORVANE_WERROR=ON \
    -DORVANE_TESTS="${ORVANE_FUZZ_TESTS:-ON}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map" >/dev/null
  cmake --build "$build" -j "${ORVANE_BUILD_JOBS:-$(nproc)}"
fi

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in "$build"/fuzz/fuzz_*; do
    [ -x "$f" ] && targets+=("$(basename "$f" | sed 's/^fuzz_//')")
  done
  [ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build/fuzz" >&2; exit 2; }
fi

work=$build/fuzz-work
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One target: seeds plus what earlier runs learnt, findings into its own folder. Timeouts
# (an input over 10 s) and memory over 2 GiB count as findings too.
run_one() {
  local name=$1 dir=$work/$1
  local dict=()
  [ -f "fuzz/dict/$name.dict" ] && dict=(-dict="fuzz/dict/$name.dict")
  mkdir -p "$dir/corpus" "$dir/findings"
  rm -f "$dir/log"
  "$build/fuzz/fuzz_$name" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/" "$dir/corpus" "fuzz/corpus/$name" \
    >"$dir/log" 2>&1 || true
}
export -f run_one
export build work seconds

for name in "${targets[@]}"; do
  [ -x "$build/fuzz/fuzz_$name" ] || { echo "no fuzz target $name in $build/fuzz" >&2; exit 2; }
  rm -f "$work/$name/findings/"* 2>/dev/null || true
done
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

found=0
printf '%-18s %12s %8s %8s %8s  %s\n' target executions cov ft corpus findings
for name in "${targets[@]}"; do
  dir=$work/$name
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$dir/log" | tail -1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corpus=$(find "$dir/corpus" -type f | wc -l)
  findings=$(find "$dir/findings" -type f | wc -l)
  if [ -z "$execs" ] && [ "$findings" -eq 0 ]; then findings="no run (see $dir/log)"; fi
  [ "$findings" = 0 ] || found=1
  printf '%-18s %12s %8s %8s %8s  %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$corpus" "$findings"
done
if [ "$found" -ne 0 ]; then
  echo "fuzz: findings; reproducers and logs are in $work/<target>/" >&2
  exit 1
fi
