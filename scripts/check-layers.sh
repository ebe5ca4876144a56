#!/usr/bin/env bash
# Each top-level folder is one library that links only to the libraries below it (see the
# folder loop of CMakeLists.txt). A header included from a folder the library does not link
# to compiles while the header is inline-only and breaks the link the day it gains a .cpp,
# or quietly ties a lower layer to a higher one. This reads what each folder's library (and
# program) links to from the folders' own CMakeLists.txt, follows the links down, and lists
# every include of "folder/..." that reaches outside them; it exits 1 when there is one.
# tests/, fuzz/ and bench/ may include anything and are not checked.
#
#   scripts/check-layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# "target folder dep dep ..." for every library, and "folder/main.cpp dep dep ..." for
# every program, from orvane_library(), orvane_program() and plain add_library() calls.
links=$(
  for cmake in CMakeLists.txt */CMakeLists.txt; do
    case $cmake in tests/* | fuzz/* | bench/*) continue ;; esac
    folder=$(dirname "$cmake")
    # Joined into one line so a call may span lines; comments dropped first.
    { sed 's/#.*//' "$cmake" | tr '\n' ' ' | grep -oE '(orvane_library|orvane_program|add_library)\([^)]*\)' || true; } |
      sed -E 's/[()]/ /g' | awk -v folder="$folder" '
        $1 == "orvane_library" { line = "lib " $2 " " $3; for (i = 4; i <= NF; i++) line = line " " $i; print line }
        $1 == "orvane_program" { line = "prog " $3 "/main.cpp"; for (i = 4; i <= NF; i++) line = line " " $i; print line }
        $1 == "add_library" && folder != "." { print "lib " $2 " " folder }'
  done
)

folders=$(find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' -printf '%f\n' | sort)

found=$(
  {
    echo "$links"
    echo "--"
    for f in $folders; do
      case $f in tests | fuzz | bench | build) continue ;; esac
      find "$f" \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 |
        xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' || true
    done
  } | awk -v folders="$folders" '
    BEGIN { n = split(folders, list, "\n"); for (i = 1; i <= n; i++) is_folder[list[i]] = 1 }
    $0 == "--" { reading = 1; finish(); next }
    !reading && $1 == "lib" { folder_of[$2] = $3; deps[$2] = ""; for (i = 4; i <= NF; i++) deps[$2] = deps[$2] " " $i; next }
    !reading && $1 == "prog" { prog_deps[$2] = ""; for (i = 3; i <= NF; i++) prog_deps[$2] = prog_deps[$2] " " $i; next }
    # The folders a list of targets reaches, itself included, following links down.
    function reach(targets, seen,    m, t, i, out) {
      m = split(targets, t, " ")
      out = ""
      for (i = 1; i <= m; i++) {
        if (!(t[i] in folder_of) || (t[i] in seen)) continue
        seen[t[i]] = 1
        out = out " " folder_of[t[i]] reach(deps[t[i]], seen)
      }
      return out
    }
    function finish(    target, seen, program, own) {
      for (target in folder_of) { delete seen; allowed_lib[folder_of[target]] = allowed_lib[folder_of[target]] reach(target, seen) " " }
      # The entry of a program is checked against the layer of its own folder: where the
      # folder holds a library, what that library reaches, however much more the program
      # links (an entry in app/ may not include wiring/, though the program links both); a
      # folder that holds only the entry sits on top of what its program links.
      for (program in prog_deps) {
        own = program; sub(/\/.*/, "", own)
        if (own in allowed_lib) { allowed_prog[program] = allowed_lib[own]; continue }
        delete seen
        allowed_prog[program] = " " own reach(prog_deps[program], seen) " "
      }
    }
    reading {
      file = $0; sub(/:.*/, "", file)
      line = $0; sub(/^[^:]*:/, "", line); lineno = line; sub(/:.*/, "", lineno)
      header = $0; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
      top = header; sub(/\/.*/, "", top)
      if (!(top in is_folder)) next
      own = file; sub(/\/.*/, "", own)
      allowed = (file in allowed_prog) ? allowed_prog[file] : allowed_lib[own]
      if (index(" " allowed " ", " " top " ") == 0) printf "%s:%s: includes %s, which %s does not link to\n", file, lineno, header, own
    }'
)
if [ -n "$found" ]; then
  echo "$found"
  echo "check-layers: a folder includes from a library it does not link to (above it in the layer order, or beside it)" >&2
  exit 1
fi

# Inside one library: a folder whose CMakeLists.txt sets ORVANE_LAYERS_<folder> keeps every
# file in one of the sub-folders listed, and a file includes "<folder>/<sub>/..." only for
# its own sub-folder or one listed before it.
inner=$(
  for cmake in */CMakeLists.txt; do
    folder=$(dirname "$cmake")
    layers=$(sed 's/#.*//' "$cmake" | tr '\n' ' ' | grep -oE "set\(ORVANE_LAYERS_${folder}[^)]*\)" | sed -E 's/[()]/ /g' | cut -d' ' -f3-) || true
    [ -n "$layers" ] || continue
    find "$folder" -mindepth 1 \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 |
      xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"|^' |
      awk -v folder="$folder" -v layers="$layers" '
        BEGIN { n = split(layers, list, " "); for (i = 1; i <= n; i++) rank[list[i]] = i }
        {
          file = $0; sub(/:.*/, "", file)
          rel = substr(file, length(folder) + 2)
          own = rel; if (sub(/\/.*/, "", own) == 0) own = ""
          if (!(file in seen)) {
            seen[file] = 1
            if (!(own in rank)) printf "%s: not in a sub-folder listed in ORVANE_LAYERS_%s\n", file, folder
          }
          if ($0 !~ /#[[:space:]]*include/) next
          lineno = $0; sub(/^[^:]*:/, "", lineno); sub(/:.*/, "", lineno)
          header = $0; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
          if (index(header, folder "/") != 1) next
          sub_dir = substr(header, length(folder) + 2); if (sub(/\/.*/, "", sub_dir) == 0) sub_dir = ""
          if (!(sub_dir in rank)) printf "%s:%s: includes %s, outside the sub-folders listed\n", file, lineno, header
          else if ((own in rank) && rank[sub_dir] > rank[own]) printf "%s:%s: includes %s, above %s/%s in ORVANE_LAYERS_%s\n", file, lineno, header, folder, own, folder
        }'
  done
)
if [ -n "$inner" ]; then
  echo "$inner"
  echo "check-layers: a sub-folder includes from one above it in its library's layer order" >&2
  exit 1
fi
