#!/usr/bin/env bash
# The application's batch mode against the headless runner on 60 s of 1080p60
# with one OCR trigger, same request, same run: the application's processing
# time (first job request built to the last job's end, read from the backend's
# own log lines as they arrive) over quilldrake-job's wall time. Goal: at most
# 1.05 (the page and the player must not slow the backend).
#   bench/ui/batch-run.sh BIN_DIR DATA_DIR
set -euo pipefail
bin=$(realpath "$1")
data=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ ! -x "$bin/quilldrake" ] || ! command -v xvfb-run >/dev/null; then
  echo "batch run: skipped (needs $bin/quilldrake and xvfb-run)"
  exit 0
fi
"$root/bench/make-videos.sh" "$data"
video="$data/bench-1080p60-60s.mp4"
work=$(mktemp -d "$data/ui-batch.XXXXXX")
trap 'rm -rf "$work"' EXIT

# testsrc2's clock, white on dark, in the top-left corner.
mkdir -p "$work/home/data/Quilldrake/configs" "$work/clips"
cat > "$work/home/data/Quilldrake/configs/bench-clock.json" <<'JSON'
{"id":"bench-clock","title":"Bench clock","triggers":[{"id":"clock","ai":{"type":"ocr"},
 "cropFunction":{"x":0,"xUnit":"%","y":0,"yUnit":"%","width":16,"widthUnit":"%","height":6,"heightUnit":"%"},
 "filters":[{"type":"threshold","r":255,"g":255,"b":255,"threshold":60}],"parser":{"type":"regex","regex":"zzzqqq"}}]}
JSON
echo '{}' > "$work/home/data/Quilldrake/store.json"
cat > "$work/job.json" <<JSON
{"inputVideo":"$video","outputFolder":"$work/clips/","videoWidth":1920,"videoHeight":1080,"samplesPerSecond":2,"saveScreenshots":false,
 "triggers":[{"id":"clock","ai":"tesseract","modelDir":"","matchesRequired":1,
 "cropFunction":{"x":0,"y":0,"width":307,"height":64,"xPercent":0,"yPercent":0,"widthPercent":16,"heightPercent":6},
 "filters":[{"r":255,"g":255,"b":255,"threshold":60}],"parser":{"_type":"regex","regex":"(?ims)zzzqqq"},"children":[],"debug":false}]}
JSON

# Prints the seconds between the first "Crop function:" line (the job's
# triggers are built) and "[main] start_job command exiting" (the job ended).
span() {
  python3 -c '
import sys, time
start = end = None
for line in sys.stdin:
    now = time.monotonic()
    if start is None and line.startswith("Crop function:"): start = now
    if "[main] start_job command exiting" in line: end = now
print(f"{end - start:.3f}" if start is not None and end is not None else "nan")'
}
app_span() {
  env HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" XDG_CONFIG_HOME="$work/home/config" \
    xvfb-run -a "$bin/quilldrake" -i "$video" -o "$work/clips" -c bench-clock -s -C 2>&1 | span
}
job_span() {
  "$bin/quilldrake-job" "$work/job.json" 2>&1 >/dev/null | span
}
app=() ; job=()
for _ in 1 2 3; do
  job+=("$(job_span)")
  app+=("$(app_span)")
done
python3 - "${app[*]}" "${job[*]}" <<'PY'
import sys
app = [float(x) for x in sys.argv[1].split()]
job = [float(x) for x in sys.argv[2].split()]
mean = lambda xs: sum(xs) / len(xs)
print(f"batch run, application / quilldrake-job processing time: mean {mean(app):.2f} s / {mean(job):.2f} s = {mean(app) / mean(job):.3f};"
      f" best {min(app):.2f} / {min(job):.2f} = {min(app) / min(job):.3f} (goal: at most 1.05)")
PY
