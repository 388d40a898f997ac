#!/usr/bin/env bash
# Decoding overhead and memory of the pipeline.
#   bench/pipeline/run.sh BIN_DIR DATA_DIR
# Overhead: wall time of a pipeline run with two wrapped idle triggers divided by
# the wall time of the same ffmpeg command writing to /dev/null (hyperfine, same
# run). Memory: peak resident memory of our process (ffmpeg excluded) at 1080p and
# 2160p, with idle workers and with workers slow enough to fill their queues.
set -euo pipefail
bin=$(realpath "$1")
data=$2
mkdir -p "$data"
v1080="$data/bench-1080p60-60s.mp4"
v2160="$data/bench-2160p30-20s.mp4"
"$(dirname "$0")/../make-videos.sh" "$data"

# The decoder command the product runs for this video, asked of the job runner.
printf '{"inputVideo":"%s","outputFolder":"/tmp/","videoWidth":1920,"videoHeight":1080,"samplesPerSecond":2,"saveScreenshots":false,"triggers":[]}' \
  "$(realpath "$v1080")" > "$data/pipeline-request.json"
decode=$("$(dirname "$0")/../decode-command.sh" "$bin" "$data/pipeline-request.json")
pipeline="$bin/quill-bench-pipeline $v1080 2"
hyperfine --warmup 1 --runs 5 --export-json "$data/overhead.json" -n ffmpeg-alone "$decode" -n pipeline "$pipeline" \
  >/dev/null 2>&1
python3 - "$data/overhead.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
a, p = r["ffmpeg-alone"], r["pipeline"]
cpu = lambda x: x["user"] + x["system"]
print(f"decode overhead (1080p60, 60 s, 2 idle wrapped triggers): mean {p['mean']:.2f} s / ffmpeg alone"
      f" {a['mean']:.2f} s = {p['mean'] / a['mean']:.3f}; best {p['min']:.2f} / {a['min']:.2f} = {p['min'] / a['min']:.3f};"
      f" CPU time (steadier on a shared machine) {cpu(p):.2f} / {cpu(a):.2f} s = {cpu(p) / cpu(a):.3f}")
PY
for video in "$v1080" "$v2160"; do
  for delay in 0 200; do
    line=$("$bin/quill-bench-pipeline" "$video" 2 "$delay" 2>/dev/null)
    echo "memory $(basename "$video") triggers=2 ms_per_frame=$delay: $line"
  done
done
