#!/usr/bin/env bash
# Disk flushes of one IssueCard, counted on the real service in the program
# folder that scripts/run lays out (virtual encoder, SQLite lock database
# stand-in, "Client.db"), and the time of an IssueCard with that folder on
# disk against the same folder on memory (/dev/shm).
#
#   bench/disk/issue_flushes.sh [build dir] [cards] [rounds]
#     build dir   default build/normal (scripts/run builds what it needs there)
#     cards       IssueCards per folder and round (default 20)
#     rounds      timing rounds (default 5)
#
# Flushes: the service runs under `strace -f` for fsync, fdatasync,
# sync_file_range and msync; each flush is given to the card whose request
# was in flight when it happened and named by its file. A folder flush is
# named after the file flushed just before it on the same thread (the rename
# or the new journal it makes durable). The first card after start-up is
# shown apart: it may create files that later cards reuse. Counted twice: with
# the options scripts/run writes, and with room times and issue records kept
# in "Client.db" (UseNativeDoorlockDb, SaveDoorlockRecord), as a hotel that
# keeps its records runs it.
#
# Time: two services run at once, one with its folder on disk and one on
# memory, both keeping records; IssueCards go to them in turn, so that the
# machine's load falls on both alike. Each round gives the median time of a
# card on each and of an EraseCard (a request without card or disk work: the
# cost of the request itself); the report gives the median and the range of
# the rounds and the ratio disk / memory, since absolute figures depend on the
# machine and its disk.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build/normal}")
cards=${2:-20}
rounds=${3:-5}

for tool in strace awk perl pgrep; do
  command -v "$tool" >/dev/null || { echo "issue_flushes: $tool is missing (scripts/deps installs it)" >&2; exit 2; }
done

# Program folders made here; each has files of its own beside it ("<folder>.trace", ...).
folders=()
# The services running, by folder.
declare -A services=()
cleanup() {
  local dir
  for dir in "${!services[@]}"; do stop_service "$dir"; done
  for dir in "${folders[@]}"; do rm -rf "$dir" "$dir".*; done
}
trap cleanup EXIT

keep_records=(UseNativeDoorlockDb=1 SaveDoorlockRecord=1)

free_port() {
  local port
  while true; do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
}

# A new program folder under $1 as scripts/run makes it, listening on a free
# port; more options (lines for [DoorlockOption]) may follow. The folder is
# left in $laid_out.
laid_out=
lay_out() {
  local dir option port
  dir=$(mktemp -d "$1/vqtm-bench.XXXXXX"); shift
  folders+=("$dir")
  VQTM_SKIP_DEPS=1 VQTM_LAYOUT_ONLY=1 VQTM_RUN_DIR="$dir" VQTM_BUILD_DIR="$build" \
    bash "$root/scripts/run" >"$dir.layout.log" 2>&1 ||
    { cat "$dir.layout.log" >&2; exit 1; }
  port=$(free_port)
  perl -pi -e "s/^DoorlockPortNo=\\d+/DoorlockPortNo=$port/" "$dir/Option.ini"
  for option in "$@"; do
    perl -pi -e "s/^(\\[DoorlockOption\\]\\r?\\n)/\\1$option\\r\\n/" "$dir/Option.ini"
  done
  ports[$dir]=$port
  laid_out=$dir
}

# Requests as the hotel system sends them (the NUL that ends each is added on sending).
issue_request() {
  local room=$1
  request="<DoorRequest type=\"IssueCard\"><Head></Head><RegisterId>B-$room</RegisterId><BuildingCode>1</BuildingCode>"
  request+="<FloorCode>1</FloorCode><RoomNo>$room</RoomNo><GuestName>Bench</GuestName>"
  request+="<CheckInDate>2024-03-05</CheckInDate><CheckInTime>14:00:00</CheckInTime>"
  request+="<CheckOutDate>2024-03-07</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>0</IsCopy></DoorRequest>"
}
erase_request() { request='<DoorRequest type="EraseCard"/>'; }

# Sends $request to the service of a folder over one connection and leaves
# the reply in $reply; false when no connection is taken. Only shell builtins,
# so that the time measured is the service's, not that of starting programs.
declare -A ports=()
exchange() {
  local fd
  exec {fd}<>"/dev/tcp/127.0.0.1/${ports[$1]}" || return 1
  printf '%s\0' "$request" >&"$fd"
  reply=
  IFS= read -r -d '' reply <&"$fd" || true
  exec {fd}>&-
}

# Sends one request ("issue <room>" or "erase") to a folder's service and
# appends "start end" (seconds) to a file after checking the reply.
timed() {
  local dir=$1 out=$2 kind=$3 start
  if [ "$kind" = issue ]; then issue_request "$4"; else erase_request; fi
  start=$EPOCHREALTIME
  exchange "$dir"
  echo "$start $EPOCHREALTIME" >>"$out"
  case $reply in
    *"<ResultCode>200</ResultCode>"*) ;;
    *) echo "issue_flushes: $kind failed: $reply" >&2; exit 1 ;;
  esac
}

# Starts the service of a folder (after a tracer command, if one is given)
# and waits until it answers.
start_service() {
  local dir=$1; shift
  (cd "$dir" && exec "$@" ./VqtmDoorlock) >"$dir.service.log" 2>&1 &
  services[$dir]=$!
  erase_request
  for _ in $(seq 1200); do
    if exchange "$dir" 2>/dev/null && [[ $reply == *ResultCode* ]]; then return; fi
    kill -0 "${services[$dir]}" 2>/dev/null || { cat "$dir.service.log" >&2; exit 1; }
    sleep 0.05
  done
  echo "issue_flushes: the service in $dir did not answer" >&2
  exit 1
}

# Stops a service with its stop signal; a tracer ends with the service it traces.
stop_service() {
  local dir=$1 started program
  started=${services[$dir]}
  program=$(pgrep -P "$started" || echo "$started")
  kill -TERM "$program" 2>/dev/null || true
  wait "$started" || true
  unset "services[$dir]"
}

# ---- flushes per card -------------------------------------------------------
# Counts on a new folder; more options may follow the label.
count_flushes() {
  local label=$1 dir i; shift
  lay_out "${TMPDIR:-/tmp}" "$@"
  dir=$laid_out
  start_service "$dir" strace -f -y -ttt -qq -e trace=fsync,fdatasync,sync_file_range,msync -o "$dir.trace"
  : >"$dir.cards"
  for i in $(seq "$cards"); do timed "$dir" "$dir.cards" issue "$((101 + i % 5))"; done
  stop_service "$dir"

  echo "== Disk flushes per IssueCard: $label ($cards cards)"
  awk -v folder="$dir" -v cards="$cards" '
    # The card windows first.
    FNR == NR { start[FNR] = $1; end[FNR] = $2; next }
    # "<tid> <time> <call>(<fd></path>>, ...) = <result>"; signals are shown too.
    $3 ~ /^(fsync|fdatasync|sync_file_range|msync)\(/ {
      tid = $1; at = $2
      call = $3; sub(/\(.*/, "", call)
      name = $0; sub(/^[^<]*</, "", name); sub(/>.*/, "", name)
      if (name == folder) {
        name = "program folder, after " (tid in last ? last[tid] : "nothing")
      } else {
        sub(/.*\//, "", name)
        # The new copy of a file replaced as a whole: ".<name>.XXXXXX".
        if (name ~ /^\..*\.[A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9]$/) {
          sub(/^\./, "", name); sub(/\.[A-Za-z0-9]+$/, "", name); name = name " (new copy)"
        }
        last[tid] = name
      }
      card = 0
      for (i = 1; i <= cards; ++i) if (at >= start[i] && at <= end[i]) { card = i; break }
      label = call " " name
      seen[label] = 1
      if (card == 0) { outside[label]++; outsideTotal++ }
      else if (card == 1) { first[label]++; firstTotal++ }
      else { later[label]++; laterTotal++ }
    }
    END {
      printf "0 %-58s %10s %12s %12s\n", "flush", "first card", "later cards", "start+stop"
      for (l in seen) printf "1 %-58s %10d %12.2f %12d\n", l, first[l], (cards > 1 ? later[l] / (cards - 1) : 0), outside[l]
      printf "2 %-58s %10d %12.2f %12d\n", "total", firstTotal, (cards > 1 ? laterTotal / (cards - 1) : 0), outsideTotal
    }' "$dir.cards" "$dir.trace" | sort | cut -c3-
  echo
}

echo "build: $build; flushes counted in ${TMPDIR:-/tmp} ($(df --output=fstype "${TMPDIR:-/tmp}" | tail -1))"
echo
count_flushes "options as scripts/run leaves them"
count_flushes "room times and issue records kept" "${keep_records[@]}"

# ---- time per card, disk against memory -------------------------------------
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
range() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo " - " hi }'; }
# Median request time in milliseconds of a file of "start end" lines.
median_ms() { awk '{ printf "%.3f\n", ($2 - $1) * 1000 }' "$1" | median; }

lay_out "${TMPDIR:-/tmp}" "${keep_records[@]}"
disk=$laid_out
lay_out /dev/shm "${keep_records[@]}"
memory=$laid_out
start_service "$disk"
start_service "$memory"
: >"$disk.rounds"
for round in $(seq "$rounds"); do
  for file in "$disk.issue" "$memory.issue" "$disk.erase" "$memory.erase"; do : >"$file"; done
  for i in $(seq "$cards"); do
    timed "$disk" "$disk.issue" issue "$((101 + i % 5))"
    timed "$memory" "$memory.issue" issue "$((101 + i % 5))"
    timed "$disk" "$disk.erase" erase
    timed "$memory" "$memory.erase" erase
  done
  echo "$(median_ms "$disk.issue") $(median_ms "$memory.issue") $(median_ms "$disk.erase") $(median_ms "$memory.erase")" \
    >>"$disk.rounds"
done
stop_service "$disk"
stop_service "$memory"

column_of() { awk -v c="$1" '{ print $c }' "$disk.rounds"; }
summary() { echo "$(column_of "$1" | median) ms (rounds $(column_of "$1" | range) ms)"; }
echo "== Time per request, room times and issue records kept (median of $rounds rounds of $cards cards each)"
echo "IssueCard, program folder on disk ($(df --output=fstype "$disk" | tail -1)): $(summary 1)"
echo "IssueCard, program folder on memory (tmpfs): $(summary 2)"
echo "EraseCard, disk: $(summary 3); memory: $(summary 4)"
ratios=$(awk '{ printf "%.2f\n", ($2 > 0 ? $1 / $2 : 0) }' "$disk.rounds")
echo "IssueCard ratio disk / memory: $(echo "$ratios" | median) (rounds $(echo "$ratios" | range))"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
