#!/usr/bin/env bash
# The libraries and the test suites compile their files in batches (unity build), so two
# files of one folder can share a translation unit. Two classes or constants of one name
# there fail to compile, but two functions of one name in one namespace are overloads: a
# call may quietly take the other file's function (a helper Login(id, password, int) took
# another file's calls meant for Login(id, password, time, save = 1)). This lists every
# function name defined at file scope in two files of one folder within the same namespace,
# and exits 1 when there is one: rename one of them, or compile one alone by listing it in
# cmake/unity-solo.txt (listed files are left out here). Which files share a batch changes
# as files are added, so the whole folder is checked, not the batches of today.
#
#   scripts/check-unity-names.sh [repository top]      (this repository by default)
set -euo pipefail
cd "$(dirname "$0")/.."
top=${1:-.}
mapfile -t solo < <(grep -v '^#' "$top/cmake/unity-solo.txt" | sed '/^[[:space:]]*$/d')
# An entry for a file that is gone is stale: the list names only files that exist.
for f in "${solo[@]}"; do
  [ -f "$top/$f" ] || { echo "check-unity-names: cmake/unity-solo.txt lists $f, which does not exist" >&2; exit 1; }
done
# A library is every file of its folder (orvane_library), a suite every file of tests/<name>.
folders=()
for lib in "$top"/*/CMakeLists.txt; do
  [ "$lib" != "$top/tests/CMakeLists.txt" ] && grep -q '^orvane_library(' "$lib" && folders+=("$(dirname "$lib")")
done
for suite in "$top"/tests/*/; do
  case $(basename "$suite") in programs | stress) continue ;; esac
  folders+=("${suite%/}")
done
found=0
for suite in "${folders[@]}"; do
  files=()
  while IFS= read -r f; do
    rel=${f#"$top"/}
    [[ " ${solo[*]} " == *" $rel "* ]] || files+=("$f")
  done < <(find "$suite" \( -name '*.cpp' -o -name '*.c' \) ! -path "$suite/main.cpp" | sort)
  [ ${#files[@]} -gt 1 ] || continue
  # Per file: the named namespaces open at each line (Google style: namespace content is not
  # indented, a namespace ends with "}  // namespace"), and function definitions starting in
  # column 0: a return type, a name, an opening parenthesis, no closing semicolon.
  if ! awk '
    FNR == 1 { depth = 0 }
    /^namespace[ \t]*[A-Za-z_:]*[ \t]*\{/ {
      name = $0
      sub(/^namespace[ \t]*/, "", name); sub(/[ \t]*\{.*/, "", name)
      stack[++depth] = name
      next
    }
    /^\}  \/\/ namespace/ { if (depth > 0) depth--; next }
    /^(static |inline |constexpr )*[A-Za-z_][A-Za-z0-9_:<>,*& \t]*[ \t*&][A-Za-z_][A-Za-z0-9_]*[ \t]*\(/ && !/;[ \t]*$/ {
      if ($0 ~ /^(return|else|case|using|typedef|TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE_TEST_SUITE_P)[ \t(]/) next
      head = $0; sub(/[ \t]*\(.*/, "", head)
      n = split(head, parts, /[ \t*&]+/); fn = parts[n]
      if (fn == "main" || fn ~ /^operator/ || fn ~ /^(TEST|TEST_F|TEST_P)$/) next
      scope = ""
      for (i = 1; i <= depth; i++) if (stack[i] != "") scope = scope "::" stack[i]
      key = scope "::" fn
      if (!((key, FILENAME) in seen)) { seen[key, FILENAME] = 1; where[key] = where[key] " " FILENAME; count[key]++ }
    }
    END {
      bad = 0
      for (k in count) if (count[k] > 1) { printf "%s defined in:%s\n", k, where[k]; bad = 1 }
      exit bad
    }' "${files[@]}"; then
    found=1
  fi
done
if [ "$found" -ne 0 ]; then
  echo "check-unity-names: rename one of each pair above, or list one in cmake/unity-solo.txt (files of one folder may share a translation unit)" >&2
  exit 1
fi
