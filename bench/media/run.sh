#!/usr/bin/env bash
# Media server figures on loopback, with wrk and 2 connections, against a 1 GiB
# file made here and deleted afterwards. Builds nothing.
#   bench/media/run.sh BIN_DIR [DATA_DIR]
# BIN_DIR holds quilldrake-media; the 1 GiB file goes to a fresh folder inside
# DATA_DIR (default: /tmp), removed at the end.
# Prints: random 1 MiB ranges (requests/s, p99 latency); bytes=0- throughput as a
# ratio to `cat file > /dev/null` measured in the same run (median of 5), and the
# server's CPU time per GiB against cat's; server RSS over more than 10,000
# requests.
set -euo pipefail
bin=$(cd "${1:?usage: run.sh BIN_DIR [DATA_DIR]}" && pwd)
data=${2:-/tmp}
mkdir -p "$data"
here=$(cd "$(dirname "$0")" && pwd)
seconds=${QUILL_BENCH_SECONDS:-10}

work=$(mktemp -d "$data/quill-media-bench-XXXXXX")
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
# User plus system CPU time of the server so far, in milliseconds.
server_cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "/proc/$server_pid/stat"; }

# Reference: reading the same (cached) file with cat; the median of 5 runs of
# wall time, and its CPU time (user + system).
cat "$file" > /dev/null
TIMEFORMAT="%R %U %S"
for _ in 1 2 3 4 5; do { time cat "$file" > /dev/null; } 2>> "$work/cat.times"; done
cat_mib_s=$(sort -n "$work/cat.times" | awk 'NR == 3 { printf "%.1f", 1024 / $1 }')
cat_cpu_ms_gib=$(sort -n "$work/cat.times" | awk 'NR == 3 { printf "%.0f", ($2 + $3) * 1000 }')

echo "== random 1 MiB ranges in a 1 GiB file (wrk, 2 connections, ${seconds}s)"
wrk -t2 -c2 -d"${seconds}s" -s "$here/random_range.lua" "$url" | sed -n '/^requests /,$p'

echo "== bytes=0- (32 MiB responses) against cat"
cpu_before=$(server_cpu_ms)
whole_rss_max=$(rss_kib)
wrk -t2 -c2 -d"${seconds}s" -s "$here/whole_range.lua" "$url" > "$work/whole.wrk" &
wrk_pid=$!
while kill -0 "$wrk_pid" 2>/dev/null; do
  sleep 0.5
  r=$(rss_kib); [ "$r" -gt "$whole_rss_max" ] && whole_rss_max=$r
done
wait "$wrk_pid"
cpu_after=$(server_cpu_ms)
whole=$(sed -n '/^requests /,$p' "$work/whole.wrk")
echo "$whole"
echo "rss_kib_max $whole_rss_max"
whole_mib_s=$(echo "$whole" | awk '/^mib_per_sec/ { print $2 }')
whole_requests=$(echo "$whole" | awk '/^requests/ { print $2 }')
echo "cat_mib_per_sec $cat_mib_s"
awk -v w="$whole_mib_s" -v c="$cat_mib_s" 'BEGIN { printf "ratio_whole_to_cat %.3f (goal >= 0.5)\n", w / c }'
server_cpu_ms_gib=$(awk -v a="$cpu_before" -v b="$cpu_after" -v r="$whole_requests" \
  'BEGIN { printf "%.0f", (b - a) / (r / 32) }')
echo "server_cpu_ms_per_gib $server_cpu_ms_gib"
echo "cat_cpu_ms_per_gib $cat_cpu_ms_gib"
awk -v s="$server_cpu_ms_gib" -v c="$cat_cpu_ms_gib" 'BEGIN { printf "cpu_ratio_cat_to_server %.3f\n", c / s }'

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
