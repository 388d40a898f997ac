#!/usr/bin/env bash
# Processing speed of a whole job (quilldrake-job) on 60 s of 1080p60 H.264 with
# OCR triggers on small text regions, against ffmpeg alone decoding the same video
# with the command the job runs (asked of quilldrake-job) writing to /dev/null, measured in the same run; and the job's
# peak resident memory (our process, ffmpeg excluded).
#   bench/job/run.sh BIN_DIR DATA_DIR
set -euo pipefail
bin=$(realpath "$1")
data=$(realpath "$2")
"$(dirname "$0")/../make-videos.sh" "$data"
video="$data/bench-1080p60-60s.mp4"
duration=60

# testsrc2's clock (top-left, white on dark) and two more small regions.
trigger() {  # id x y w h
  cat <<JSON
{"id":"$1","ai":"tesseract","modelDir":"","matchesRequired":1,
 "cropFunction":{"x":0,"y":0,"width":0,"height":0,"xPercent":$2,"yPercent":$3,"widthPercent":$4,"heightPercent":$5},
 "filters":[{"r":255,"g":255,"b":255,"threshold":60}],
 "parser":{"_type":"none","regex":""},"children":[],"debug":false}
JSON
}
request() {  # file triggers...
  local file=$1; shift
  local joined; joined=$(IFS=,; echo "$*")
  printf '{"inputVideo":"%s","outputFolder":"/tmp/","videoWidth":1920,"videoHeight":1080,"samplesPerSecond":2,"saveScreenshots":false,"triggers":[%s]}' \
    "$video" "$joined" > "$file"
}
request "$data/job-ocr1.json" "$(trigger clock 0 0 16 6)"
request "$data/job-ocr3.json" "$(trigger clock 0 0 16 6)" "$(trigger left 0 10 16 6)" "$(trigger band 40 45 16 6)"

decode=$("$(dirname "$0")/../decode-command.sh" "$bin" "$data/job-ocr1.json")
hyperfine --warmup 1 --runs 5 --export-json "$data/job.json" -n ffmpeg-alone "$decode" \
  -n ocr1 "$bin/quilldrake-job $data/job-ocr1.json" -n ocr3 "$bin/quilldrake-job $data/job-ocr3.json" >/dev/null 2>&1
python3 - "$data/job.json" "$duration" <<'PY'
import json, sys
# Mean and best of five runs: this machine's speed drifts between runs, and the
# best run is the steadier estimate of what the work itself costs.
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
duration = float(sys.argv[2])
alone = r["ffmpeg-alone"]
for name in ("ocr1", "ocr3"):
    job = r[name]
    print(f"job with {name[-1]} OCR trigger(s): mean {job['mean']:.2f} s / ffmpeg alone {alone['mean']:.2f} s"
          f" = {job['mean'] / alone['mean']:.3f}; best {job['min']:.2f} / {alone['min']:.2f} = {job['min'] / alone['min']:.3f};"
          f" CPU time {job['user'] + job['system']:.2f} / {alone['user'] + alone['system']:.2f} s"
          f" = {(job['user'] + job['system']) / (alone['user'] + alone['system']):.3f};"
          f" {duration / job['mean']:.2f} s of video per second")
PY

# Peak resident memory of the job process itself, read from /proc while it runs.
"$bin/quilldrake-job" "$data/job-ocr3.json" >/dev/null 2>&1 &
pid=$!
peak=0
while kill -0 "$pid" 2>/dev/null; do
  kib=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
  [ -n "$kib" ] && [ "$kib" -gt "$peak" ] && peak=$kib
  sleep 0.2
done
wait "$pid"
echo "job with 3 OCR triggers: peak resident memory $((peak / 1024)) MiB (ffmpeg excluded)"
