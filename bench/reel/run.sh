#!/usr/bin/env bash
# Highlight reel speed: a reel of ten 2 s moments (captions on; and with
# crossfades) of a 1080p60 H.264 recording through the export store and the
# Node shell, against a re-encoded "together" export of the same ten clips,
# measured in the same run. Goal: reel / together at most 1.5.
#   bench/reel/run.sh BIN_DIR DATA_DIR
set -euo pipefail
bin=$(realpath "${1:?usage: run.sh BIN_DIR DATA_DIR}")
data=$(realpath -m "${2:?usage: run.sh BIN_DIR DATA_DIR}")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mkdir -p "$data"
video=$data/reel-1080p60-60s.mp4
[ -f "$video" ] || ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=60:duration=60" \
  -f lavfi -i "sine=frequency=440:duration=60" -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 120 -c:a aac "$video"

work=$(mktemp -d "$data/quill-reel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
QUILL_BENCH_OUT=$work/dist "$root/node_modules/.bin/vite" build --config "$here/vite.config.ts" >/dev/null
runs=${QUILL_REEL_RUNS:-3}
hyperfine --warmup 0 --runs "$runs" --export-json "$work/reel.json" \
  --prepare "rm -rf '$work/out' '$work/out.data' '$work/out.cache' && mkdir '$work/out'" \
  -n together "node '$work/dist/reel.mjs' '$bin' '$video' '$work/out/' together" \
  -n reel "node '$work/dist/reel.mjs' '$bin' '$video' '$work/out/' reel" \
  -n crossfade "node '$work/dist/reel.mjs' '$bin' '$video' '$work/out/' reel crossfade" >/dev/null
python3 - "$work/reel.json" "$runs" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
t = r["together"]
for name in ("reel", "crossfade"):
    s = r[name]
    print(f"reel of 10 moments (1080p60, captions{', crossfades' if name == 'crossfade' else ''}): {s['mean']:.2f} s"
          f" / re-encoded together export {t['mean']:.2f} s = {s['mean'] / t['mean']:.3f} (mean of {sys.argv[2]});"
          f" best {s['min']:.2f} / {t['min']:.2f} = {s['min'] / t['min']:.3f}; goal at most 1.5")
PY
# Peak memory of one run each (a reel's inputs each hold their decoder's frames until its run ends).
for mode in together reel; do
  rm -rf "$work/out" "$work/out.data" "$work/out.cache" && mkdir "$work/out"
  kb=$( { /usr/bin/time -f %M node "$work/dist/reel.mjs" "$bin" "$video" "$work/out/" $mode >/dev/null; } 2>&1 | tail -1)
  echo "peak memory of the $mode export (largest process): $((kb / 1024)) MiB"
done
