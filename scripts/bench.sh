#!/usr/bin/env bash
# Builds a release tree with bench/ and runs each measure beside its reference program,
# in pairs whose order alternates, then prints the table: the median of the per-pair
# ratios (project / reference) and how cost grows with size.
#   BENCH_RUNS   pairs per measure (default 5)
#   BENCH_BUILD  build folder (default build/bench), BENCH_WORK inputs and outputs
#   BENCH_ROWS   rows to run, by key: digest http xml startup im file voice logins versions chat
#                (default all)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$top/build/bench}
work=${BENCH_WORK:-$build/work}
runs=${BENCH_RUNS:-5}
rows=${BENCH_ROWS:-digest http xml startup im file voice logins versions chat}

"$top/scripts/setup.sh" --bench
# The reference tools the rows run beside; a missing one says which package brings it.
for tool in md5sum:coreutils sha1sum:coreutils curl:curl lua5.1:lua5.1; do
  command -v "${tool%%:*}" >/dev/null || { echo "bench: ${tool%%:*} is missing (apt-get install ${tool#*:})" >&2; exit 1; }
done

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}  # clones in other folders share the compiler cache
# A folder configured before keeps its other options (its tests, say).
if [[ -f $build/CMakeCache.txt ]]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=ON >/dev/null
else
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF -DORVANE_BENCH=ON >/dev/null
fi
# bench_all is everything the rows run: the drivers, the references and the staged client
# with its package and database. A failed build shows its own output.
log=$build/bench-build.log
ninja -C "$build" -j"${BENCH_JOBS:-3}" bench_all >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
bin=$build/bench
mkdir -p "$work"
table=$work/table.txt
notes=$work/notes.txt
: >"$table"
: >"$notes"

wanted() { [[ " $rows " == *" $1 "* ]]; }

# split_commands project-command... -- reference-command...: into the arrays a and b.
split_commands() {
  a=()
  while [[ $1 != -- ]]; do a+=("$1"); shift; done
  shift
  b=("$@")
}

# pair NAME project-command... -- reference-command...
# Runs both RUNS times, alternating which goes first; times go to NAME.a and NAME.b.
pair() {
  local name=$1
  shift
  split_commands "$@"
  rm -f "$work/$name.a" "$work/$name.b"
  "${a[@]}" >/dev/null 2>&1 || { echo "$name: the project's command fails: ${a[*]}" >&2; return 1; }
  "${b[@]}" >/dev/null 2>&1 || { echo "$name: the reference command fails: ${b[*]}" >&2; return 1; }
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
      "$bin/run_timed" "$work/$name.a" "${a[@]}" >"$work/$name.out" 2>/dev/null
      "$bin/run_timed" "$work/$name.b" "${b[@]}" >/dev/null 2>&1
    else
      "$bin/run_timed" "$work/$name.b" "${b[@]}" >/dev/null 2>&1
      "$bin/run_timed" "$work/$name.a" "${a[@]}" >"$work/$name.out" 2>/dev/null
    fi
  done
}

# sections NAME project-command... -- reference-command...
# The same for programs that time their own measured part and print "section_s SECONDS":
# those seconds go to NAME.a and NAME.b as the wall field, and a printed "median_us" (the
# median of the program's own steps) as the second field.
sections() {
  local name=$1
  shift
  split_commands "$@"
  rm -f "$work/$name.a" "$work/$name.b"
  for ((i = 0; i < runs; i++)); do
    for side in $( ((i % 2 == 0)) && echo "a b" || echo "b a"); do
      local -n cmd=$side
      "${cmd[@]}" 2>/dev/null >"$work/$name.$side.out" || true
      awk '$1 == "section_s" { s = $2 } $1 == "median_us" { m = $2 }
           END { if (s != "") print s, (m != "" ? m : 0), 0 }' "$work/$name.$side.out" >>"$work/$name.$side"
    done
  done
  [[ $(wc -l <"$work/$name.a") -eq $runs && $(wc -l <"$work/$name.b") -eq $runs ]] ||
    { echo "$name: a command failed" >&2; return 1; }
}

# ratio NAME FIELD: the median of project/reference over the pairs (1 wall, 2 user CPU or,
# for sections, the median step).
ratio() {
  paste -d' ' "$work/$1.a" "$work/$1.b" |
    awk -v f="$2" '{ b = $(f + 3); print (b > 0 ? $f / b : 0) }' | sort -g |
    awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f", m }'
}
# field NAME SIDE KEY: the value printed as "KEY VALUE" by the side's last run.
field() { awk -v k="$3" '$1 == k { print $2 }' "$work/$1.$2.out"; }
# column NAME SIDE FIELD: the median of one side's field (1 wall s, 2 user s, 3 max RSS KiB).
column() {
  cut -d' ' -f"$3" "$work/$1.$2" | sort -g |
    awk -v f="$3" '{ v[NR] = $1 } END {
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      if (f == 3) printf "%d\n", m; else printf "%.3f\n", m }'
}
row() { printf '| %-44s | %-32s | %-22s | %-26s |\n' "$1" "$2" "$3" "$4" >>"$table"; }
note() { printf '%s\n' "$*" >>"$notes"; }
mib() { awk -v k="$1" 'BEGIN { printf "%.0f MiB", k / 1024 }'; }

if wanted digest; then
  for size in 100 1024; do
    file=$work/random-$size.bin
    [[ -s $file ]] || head -c $((size * 1024 * 1024)) /dev/urandom >"$file"
    pair "md5-$size" "$bin/digest_file" md5 "$file" -- md5sum "$file"
    pair "sha1-$size" "$bin/digest_file" sha-1 "$file" -- sha1sum "$file"
    note "MD5 of $size MiB: project $(column md5-$size a 1) s beside $(column md5-$size b 1) s," \
      "peak memory $(mib "$(column md5-$size a 3)"); SHA-1: $(column sha1-$size a 1) s beside" \
      "$(column sha1-$size b 1) s, peak $(mib "$(column sha1-$size a 3)")"
  done
  row "MD5 / SHA-1 of a 1 GiB file through the file stream" "md5sum / sha1sum" \
    "$(ratio md5-1024 1) / $(ratio sha1-1024 1)" "<= 1.0, memory flat"
fi

if wanted http; then
  coproc server { exec "$bin/ref_http_server"; }
  read -r port <&"${server[0]}"
  for size in 50000000 500000000; do
    url=http://127.0.0.1:$port/$size
    pair "http-$size" "$bin/http_get" "$url" -- curl -s -o /dev/null "$url"
    note "HTTP GET of $((size / 1000000)) MB: project $(column http-$size a 1) s beside" \
      "$(column http-$size b 1) s, peak memory $(mib "$(column http-$size a 3)")"
  done
  kill "$server_PID"
  wait "$server_PID" 2>/dev/null || true
  row "HTTP GET of 500 MB over loopback" "curl -o /dev/null" "$(ratio http-500000000 1)" "<= 1.0, memory flat"
fi

if wanted xml; then
  for size in 700000 7000000; do
    [[ -s $work/doc-$size.xml ]] || "$bin/gen_xml" "$size" "$work/doc-$size.xml"
    sections "xml-$size" "$bin/xml_parse" "$work/doc-$size.xml" -- "$bin/ref_expat_tree" "$work/doc-$size.xml"
  done
  tree=$(awk -v t="$(field xml-7000000 a tree_bytes)" -v d="$(field xml-7000000 a doc_bytes)" 'BEGIN { printf "%.1f", t / d }')
  ref_tree=$(awk -v t="$(field xml-7000000 b tree_bytes)" -v d="$(field xml-7000000 b doc_bytes)" 'BEGIN { printf "%.1f", t / d }')
  row "XML parse into the tree, 7 MB documents" "minimal Expat C tree program" \
    "$(ratio xml-7000000 1), tree ${tree}x the document" "<= 2.0, tree <= 3x the document"
  note "XML: 700 KB parse and teardown $(column xml-700000 a 1) s beside $(column xml-700000 b 1) s; 7 MB" \
    "$(column xml-7000000 a 1) s beside $(column xml-7000000 b 1) s. The C program's own tree is ${ref_tree}x the document."
fi

if wanted im; then
  coproc relay { exec "$bin/ref_im_relay"; }
  read -r relay_port <&"${relay[0]}"
  # The link alone (texts answered on the link threads) beside raw sockets, then the
  # scripts' road (each text handed to a UI thread, sent back with a blocking call into
  # the link thread) beside C with the same hand-offs.
  for road in link:direct handoff:handoff; do
    sections "im-${road%%:*}" "$bin/im_round_trip" "${road%%:*}" "$relay_port" 2000 100 -- \
      "$bin/ref_im_pingpong" "${road#*:}" "$relay_port" 2000 100
  done
  kill "$relay_PID"
  wait "$relay_PID" 2>/dev/null || true
  # The whole run's time, and the median round trip, which a busy machine's stalls move less.
  row "IM text round trip, the link alone" "raw TCP ping-pong in C, same sizes" \
    "$(ratio im-link 1), median trip $(ratio im-link 2)" "<= 1.05"
  row "IM text round trip through the UI threads" "C with the same two hand-offs" \
    "$(ratio im-handoff 1), median trip $(ratio im-handoff 2)" "<= 1.2"
  for road in link handoff; do
    note "IM ($road): 2,000 round trips of 100-byte texts, both ends on one C relay: median" \
      "$(field "im-$road" a median_us) us beside $(field "im-$road" b median_us) us, p99 $(field "im-$road" a p99_us) us" \
      "beside $(field "im-$road" b p99_us) us (last pair)."
  done
fi

if wanted file; then
  # Both ends of a LAN transfer in one process over loopback, beside a raw two-thread TCP
  # copy of the same file; the inputs are the digest rows' random files.
  mkdir -p "$work/file-out"
  for size in 100 1024; do
    file=$work/random-$size.bin
    [[ -s $file ]] || head -c $((size * 1024 * 1024)) /dev/urandom >"$file"
    sections "file-$size" "$bin/file_send" "$file" "$work/file-out" -- "$bin/ref_tcp_copy" "$file" "$work/file-out"
    # Memory from a run of its own: sections keeps no peak.
    rm -f "$work/file-$size.mem"
    "$bin/run_timed" "$work/file-$size.mem" "$bin/file_send" "$file" "$work/file-out" >/dev/null 2>&1
    note "LAN file transfer of $size MiB: $(column file-$size a 1) s beside $(column file-$size b 1) s" \
      "($(field file-$size a mib_per_s) MiB/s beside $(field file-$size b mib_per_s), last pair)," \
      "peak memory $(mib "$(cut -d' ' -f3 "$work/file-$size.mem")")"
  done
  throughput=$(paste -d' ' "$work/file-1024.a" "$work/file-1024.b" | awk '{ print ($1 > 0 ? $4 / $1 : 0) }' | sort -g |
    awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f", m }')
  row "LAN file transfer of 1 GiB, both ends on loopback" "raw two-thread TCP copy in C" \
    "$(ratio file-1024 1) time, $throughput throughput" ">= 0.9 throughput, memory flat"
fi

if wanted voice; then
  sections voice "$bin/voice_codec" 120 -- "$bin/ref_voice_codec" 120
  row "voice encode+decode, the voice client's road" "same Speex calls in C" "$(ratio voice 1)" "<= 1.1"
  note "Voice: 120 s of speech encoded and decoded in $(column voice a 1) s ($(field voice a realtime_x)x real time" \
    "on one core) beside $(column voice b 1) s ($(field voice b realtime_x)x)."
fi

# tree NAME MODULES: an install tree of the staged client whose small package first
# requires that many modules of its own.
tree() {
  local root=$work/tree-$1 modules=$2
  rm -rf "$root"
  mkdir -p "$root/bin" "$root/xar" "$root/Users/All Users"
  cp "$build/stage/bin/orvane" "$root/bin/"
  cp "$build/stage/Users/All Users/common.db" "$root/Users/All Users/"
  cp -r "$build/stage/xar/Orvane" "$root/xar/"
  if ((modules > 0)); then
    mkdir -p "$root/xar/Orvane/modules"
    for ((m = 1; m <= modules; m++)); do
      {
        echo "-- module $m of the start-up measure"
        echo "local M = { name = \"m$m\", items = {} }"
        for f in 1 2 3 4 5 6 7 8; do
          echo "function M.Item$f(a, b) local t = M.items[a] or {} t[#t + 1] = b M.items[a] = t return #t + $f end"
        done
        echo "return M"
      } >"$root/xar/Orvane/modules/m$m.lua"
    done
    {
      echo "local loaded = 0"
      echo "for i = 1, $modules do loaded = loaded + require(\"modules.m\" .. i).Item1(i, i) end"
      cat "$build/stage/xar/Orvane/onload.lua"
    } >"$root/xar/Orvane/onload.lua"
  fi
}

if wanted startup; then
  # The runtime folder where a user's session has it: in memory (XDG_RUNTIME_DIR is a
  # tmpfs); its lock files cost a start on disk what they never cost there.
  memory=${XDG_RUNTIME_DIR:-/dev/shm}
  if [[ -d $memory && -w $memory ]]; then
    export ORVANE_RUNTIME_DIR=$memory/orvane-bench-$UID
  else
    export ORVANE_RUNTIME_DIR=$work/runtime
  fi
  mkdir -p -m 700 "$ORVANE_RUNTIME_DIR"
  for modules in 0 100 1000; do
    tree "$modules" "$modules"
    # Beside the client with modules: lua5.1 requiring the same modules.
    pair "start-$modules" "$work/tree-$modules/bin/orvane" -- lua5.1 -e \
      "package.path='$work/tree-$modules/xar/Orvane/?.lua;' .. package.path
       for i = 1, $modules do require('modules.m' .. i).Item1(i, i) end"
  done
  pair start-floor "$bin/ref_linked_floor" -- lua5.1 -e ""
  row "client start to exit with the small package" 'lua5.1 -e ""' "$(ratio start-0 1)" ""
  # The start an installed client makes: its version server answers (https on loopback,
  # trusted through ORVANE_CA_FILE, found through a copy of the shipped server directory
  # that points its update address there), and its login window reads the saved logins.
  coproc version { exec "$bin/version_server" "$work/version-ca.pem"; }
  read -r version_port <&"${version[0]}"
  sed "s|https://localhost/oim/update/|https://127.0.0.1:$version_port/oim/update/|" \
    "$top/resources/xmlconfig/110.xml" >"$work/version-servers.xml"
  export ORVANE_CA_FILE=$work/version-ca.pem ORVANE_SERVER_DIRECTORY=$work/version-servers.xml
  tree answered 0
  pair start-answered "$work/tree-answered/bin/orvane" -- lua5.1 -e ""
  # The row measures nothing unless the client took the server's answer: one more start,
  # its log lines kept, must name the server's version (the client's own) as the latest.
  "$work/tree-answered/bin/orvane" >/dev/null 2>"$work/start-answered.err" || true
  current=$(sed -n 's/.*Current client version : //p' "$work/start-answered.err")
  [[ -n $current ]] && grep -qF "Latest version : $current" "$work/start-answered.err" ||
    { echo "start-answered: the version server's answer was not read (see $work/start-answered.err)" >&2; exit 1; }
  tree logins 0
  "$bin/saved_logins" "$work/tree-logins" 5 >/dev/null
  {
    echo "-- the login window's list of saved logins, then the end"
    echo "local logins = GetGlobalObject(\"Orvane.Sqlite.Obj\"):GetUsersLoginInfo()"
    echo "print(\"Orvane: \" .. #logins .. \" saved logins\")"
    echo "OrvaneExit()"
  } >"$work/tree-logins/xar/Orvane/onload.lua"
  pair start-logins "$work/tree-logins/bin/orvane" -- lua5.1 -e ""
  grep -q "Orvane: 5 saved logins" "$work/start-logins.out" || { echo "start-logins: no saved logins read" >&2; exit 1; }
  unset ORVANE_CA_FILE ORVANE_SERVER_DIRECTORY
  kill "$version_PID"
  wait "$version_PID" 2>/dev/null || true
  row "client start, its version server answering" 'lua5.1 -e ""' "$(ratio start-answered 1)" ""
  row "client start, saved logins read as well" 'lua5.1 -e ""' "$(ratio start-logins 1)" ""
  note "Start-up: small package $(column start-0 a 1) s; with 100 Lua modules $(column start-100 a 1) s" \
    "($(ratio start-100 1)x lua5.1 requiring them), with 1,000 $(column start-1000 a 1) s ($(ratio start-1000 1)x);" \
    "lua5.1 -e \"\" $(column start-0 b 1) s. An empty program naming every shared library the client names:" \
    "$(column start-floor a 1) s, $(ratio start-floor 1)x lua5.1 -e \"\". With the version server answering:" \
    "$(column start-answered a 1) s; and reading 5 saved logins as well: $(column start-logins a 1) s."
fi

if wanted logins; then
  mkdir -p "$work/logins-project" "$work/logins-reference"
  pair logins "$bin/saved_logins" "$work/logins-project" 1000 -- "$bin/ref_saved_logins" "$work/logins-reference" 1000
  row "saved logins: 1,000 inserts then the list" "same statements, SQLite C API" \
    "$(ratio logins 1) wall, $(ratio logins 2) user CPU" "<= 1.2 user CPU"
fi

if wanted versions; then
  mkdir -p "$work/versions-project" "$work/versions-reference"
  sections versions "$bin/list_versions" "$work/versions-project" 100000 -- \
    "$bin/ref_list_versions" "$work/versions-reference" 100000
  row "list versions: 100,000 groups set then read" "same, C API" "$(ratio versions 1) (set and read)" "<= 1.2"
fi

if wanted chat; then
  mkdir -p "$work/chat-project" "$work/chat-reference"
  for n in 25000 100000; do
    sections "chat-$n" "$bin/chat_records" "$work/chat-project" $n 100 -- "$bin/ref_chat_records" "$work/chat-reference" $n 100
    note "chat records $n: inserts $(field chat-$n a insert_s) s beside $(field chat-$n b insert_s) s," \
      "paging $(field chat-$n a page_s) s beside $(field chat-$n b page_s) s"
  done
  row "chat records: 100,000 stored, then paged" "same statements, SQLite C API" "$(ratio chat-100000 1)" "<= 1.25, linear"
fi

printf '| %-44s | %-32s | %-22s | %-26s |\n' measure reference "now (project/reference)" goal
printf '|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..46})" "$(printf -- '-%.0s' {1..34})" \
  "$(printf -- '-%.0s' {1..24})" "$(printf -- '-%.0s' {1..28})"
cat "$table"
echo
echo "Median of $runs paired runs each; wall time unless the row says otherwise."
cat "$notes"
