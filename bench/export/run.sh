#!/usr/bin/env bash
# Export speed: a separate stream-copy export of ten 4 s clips from a 60 s 720p
# H.264 recording through the export store and the Node shell, against the same
# ten ffmpeg commands run from a shell script, measured in the same run.
#   bench/export/run.sh BIN_DIR DATA_DIR
# BIN_DIR holds ffmpeg (the application's layout). Prints the ratio of mean and
# best wall times (export store / shell script); then the wall time of an exact
# 30 s clip from a recording with 4 s keyframe intervals and B-frames against
# re-encoding the same clip whole.
set -euo pipefail
bin=$(realpath "${1:?usage: run.sh BIN_DIR DATA_DIR}")
data=$(realpath -m "${2:?usage: run.sh BIN_DIR DATA_DIR}")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mkdir -p "$data"
video=$data/export-720p-60s.mp4
[ -f "$video" ] || ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=60" \
  -f lavfi -i "sine=frequency=440:duration=60" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 60 -c:a aac "$video"

gop4=$data/export-720p-60s-gop4.mp4
[ -f "$gop4" ] || ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=60" \
  -f lavfi -i "sine=frequency=440:duration=60" -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 120 -keyint_min 120 -sc_threshold 0 -c:a aac "$gop4"

work=$(mktemp -d "$data/quill-export-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
QUILL_BENCH_OUT=$work/dist "$root/node_modules/.bin/vite" build --config "$here/vite.config.ts" >/dev/null
node "$work/dist/export-ten.mjs" "$bin" "$video" "$work/out/" --script > "$work/reference.sh"

hyperfine --warmup 1 --runs 10 --export-json "$work/export.json" \
  --prepare "rm -rf '$work/out' '$work/out.data' && mkdir '$work/out'" \
  -n script "sh '$work/reference.sh'" \
  -n store "node '$work/dist/export-ten.mjs' '$bin' '$video' '$work/out/'" >/dev/null
python3 - "$work/export.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
s, t = r["store"], r["script"]
print(f"separate stream-copy export of 10 clips: store {s['mean']:.3f} s / shell script {t['mean']:.3f} s = {s['mean'] / t['mean']:.3f} (mean of 10);"
      f" best {s['min']:.3f} / {t['min']:.3f} = {s['min'] / t['min']:.3f}")
PY

hyperfine --warmup 1 --runs 5 --export-json "$work/exact.json" \
  --prepare "rm -rf '$work/out' '$work/out.data' && mkdir '$work/out'" \
  -n exact "node '$work/dist/export-ten.mjs' '$bin' '$gop4' '$work/out/' --one exact" \
  -n reencode "node '$work/dist/export-ten.mjs' '$bin' '$gop4' '$work/out/' --one reencode" >/dev/null
python3 - "$work/exact.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
e, f = r["exact"], r["reencode"]
print(f"exact 30 s clip (720p30, 4 s keyframe interval): exact {e['mean']:.2f} s / re-encoded whole {f['mean']:.2f} s = {e['mean'] / f['mean']:.3f} (mean of 5);"
      f" best {e['min']:.2f} / {f['min']:.2f} = {e['min'] / f['min']:.3f}; goal at most 0.333")
PY
"$(dirname "$0")/clips.sh" "$bin" "$data"
