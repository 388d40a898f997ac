#!/usr/bin/env bash
# Media server figures on loopback, with wrk and 2 connections, against a 1 GiB
# file made here and deleted afterwards. Builds nothing.
#   bench/media/run.sh <bin folder holding quilldrake-media>
# Prints: random 1 MiB ranges (requests/s, p99 latency); bytes=0- throughput as a
# ratio to `cat file > /dev/null` measured in the same run; server RSS over
# more than 10,000 requests.
set -euo pipefail
bin=$(cd "${1:?usage: run.sh <bin folder>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
seconds=${QUILL_BENCH_SECONDS:-10}

work=$(mktemp -d /tmp/quill-media-bench-XXXXXX)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

file=$work/bench.mp4
size=1073741824
dd if=/dev/zero of="$file" bs=1M count=1024 status=none
export QUILL_BENCH_FILE_SIZE=$size

token=$(LC_ALL=C tr -dc 'A-Za-z0-9' < /dev/urandom | head -c 32 || true)
QUILLDRAKE_MEDIA_TOKEN=$token "$bin/quilldrake-media" > "$work/server.log" 2> "$work/server.err" &
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^\[localhost\] Starting server on port \([0-9]*\)$/\1/p' "$work/server.log")
  [ -n "$port" ] && curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done
[ -n "$port" ] || { echo "quilldrake-media did not start: $(cat "$work/server.err")" >&2; exit 1; }
url="http://127.0.0.1:$port/$file?access_token=$token"

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$server_pid/status"; }
now() { date +%s.%N; }

# Reference: reading the same (cached) file with cat.
cat "$file" > /dev/null
start=$(now); cat "$file" > /dev/null; end=$(now)
cat_mib_s=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", 1024 / (e - s) }')

echo "== random 1 MiB ranges in a 1 GiB file (wrk, 2 connections, ${seconds}s)"
wrk -t2 -c2 -d"${seconds}s" -s "$here/random_range.lua" "$url" | sed -n '/^requests /,$p'

echo "== bytes=0- (32 MiB responses) against cat"
whole=$(wrk -t2 -c2 -d"${seconds}s" -s "$here/whole_range.lua" "$url" | sed -n '/^requests /,$p')
echo "$whole"
whole_mib_s=$(echo "$whole" | awk '/^mib_per_sec/ { print $2 }')
echo "cat_mib_per_sec $cat_mib_s"
awk -v w="$whole_mib_s" -v c="$cat_mib_s" 'BEGIN { printf "ratio_whole_to_cat %.3f (goal >= 0.5)\n", w / c }'

echo "== server RSS while serving random 1 MiB ranges (wrk, 2 connections, ${seconds}s)"
rss_start=$(rss_kib)
rss_max=$rss_start
wrk -t2 -c2 -d"${seconds}s" -s "$here/random_range.lua" "$url" > "$work/rss.wrk" &
wrk_pid=$!
samples=""
while kill -0 "$wrk_pid" 2>/dev/null; do
  sleep 1
  r=$(rss_kib); samples="$samples $r"
  [ "$r" -gt "$rss_max" ] && rss_max=$r
done
wait "$wrk_pid"
rss_end=$(rss_kib)
echo "$(awk '/^requests /' "$work/rss.wrk") (goal >= 10000)"
echo "rss_kib_before $rss_start"
echo "rss_kib_samples$samples"
echo "rss_kib_after $rss_end"
echo "rss_kib_max $rss_max"
