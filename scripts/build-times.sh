#!/usr/bin/env bash
# Prints, per build folder, what its last build did from Ninja's own log (.ninja_log): the
# steps by kind (compile, link, other) with their count and summed time, the compile time by
# target, and the span from the first step's start to the last one's end. Summed step times
# depend less on other load than a wall clock does, so builds on a shared machine compare.
#
#   scripts/build-times.sh [build folder...]     (every build/*/ with a log when none named)
#
# ORVANE_BUILD_TIMES_TOP: how many targets to list by compile time (10; 0 for none).
set -euo pipefail
top=${ORVANE_BUILD_TIMES_TOP:-10}
dirs=("$@")  # named folders are taken as given, from where the script was called
if [ ${#dirs[@]} -eq 0 ]; then
  cd "$(dirname "$0")/.."
  for d in build/*/; do
    [ -f "$d.ninja_log" ] && dirs+=("${d%/}")
  done
fi
[ ${#dirs[@]} -gt 0 ] || { echo "no build folder with a .ninja_log under build/" >&2; exit 2; }

for dir in "${dirs[@]}"; do
  log=$dir/.ninja_log
  [ -f "$log" ] || { echo "$dir: no .ninja_log" >&2; continue; }
  echo "== $dir"
  # Fields: start end mtime output hash (times in ms). An output built more than once keeps
  # its last entry, which is the last build's.
  awk -v top="$top" '
    BEGIN { FS = "\t" }
    /^#/ { next }
    { start[$4] = $1; end[$4] = $2; hash[$4] = $5 }
    END {
      first = -1; last = 0
      for (out in start) {
        # A step with several outputs has a line for each: count it once.
        edge = start[out] " " end[out] " " hash[out]
        if (edge in seen) continue
        seen[edge] = 1
        t = (end[out] - start[out]) / 1000
        if (out ~ /\.(o|obj)$/) {
          kind = "compile"
          target = out
          if (match(out, /CMakeFiles\/[^\/]+\.dir\//)) {
            target = substr(out, RSTART + 11, RLENGTH - 16)
          }
          by_target[target] += t; target_steps[target]++
        } else if (out ~ /\.(a|so)$/ || out !~ /\./ || out ~ /\/(bin|fuzz)\/[^\/]+$/) {
          kind = "link"
        } else {
          kind = "other"
        }
        if (out ~ /^(CMakeFiles\/|build\.ninja|cmake_install|CTest|DartConfiguration)/ && kind == "link") kind = "other"
        steps[kind]++; secs[kind] += t
        if (first < 0 || start[out] < first) first = start[out]
        if (end[out] > last) last = end[out]
        total += t
      }
      split("compile link other", kinds, " ")
      for (i = 1; i <= 3; i++) {
        k = kinds[i]
        printf "  %-8s %5d steps %9.1f s summed\n", k, steps[k], secs[k]
      }
      printf "  %-8s %5d steps %9.1f s summed, %.1f s from first start to last end\n", "all", steps["compile"] + steps["link"] + steps["other"], total, (last - first) / 1000
      if (top > 0) {
        n = 0
        for (tg in by_target) names[++n] = tg
        # Largest first (insertion sort: a few dozen targets).
        for (i = 2; i <= n; i++) {
          v = names[i]; j = i - 1
          while (j > 0 && by_target[names[j]] < by_target[v]) { names[j + 1] = names[j]; j-- }
          names[j + 1] = v
        }
        printf "  compile time by target:\n"
        for (i = 1; i <= n && i <= top; i++) {
          printf "    %-26s %4d files %8.1f s\n", names[i], target_steps[names[i]], by_target[names[i]]
        }
        if (n > top) printf "    (%d more targets)\n", n - top
      }
    }' "$log"
done
