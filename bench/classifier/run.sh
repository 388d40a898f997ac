#!/usr/bin/env bash
# What one classifier trigger adds to a whole job: quilldrake-job on the demo
# recording (30 s, 1280x720) with no trigger and with one MobileNet-sized
# classifier trigger (~325 million multiply-adds per sample), measured in the
# same run. The classifier runs on its own worker beside decoding, so its share
# of the wall time is what it costs the user.
#   bench/classifier/run.sh BIN_DIR DATA_DIR
set -euo pipefail
here=$(dirname "$0")
bin=$(realpath "$1")
data=$(realpath "$2")
mkdir -p "$data"
video="$data/demo.mp4"
[ -f "$video" ] || "$here/../../demo/make-video" "$video"
[ -f "$data/mobilenet/saved_model.pb" ] || "$bin/quill-bench-write-mobilenet" "$data/mobilenet" >/dev/null

request() {  # file triggers
  printf '{"inputVideo":"%s","outputFolder":"/tmp/","videoWidth":1280,"videoHeight":720,"samplesPerSecond":2,"saveScreenshots":false,"triggers":[%s]}' \
    "$video" "$2" > "$1"
}
request "$data/job-none.json" ""
request "$data/job-classifier.json" '{"id":"scene","ai":"tensorflow","modelDir":"'"$data/mobilenet"'","matchesRequired":1,
 "cropFunction":{"x":0,"y":0,"width":0,"height":0,"xPercent":10,"yPercent":10,"widthPercent":80,"heightPercent":80},
 "filters":[],"parser":{"_type":"none","regex":""},"children":[],"debug":false}'

hyperfine --warmup 1 --runs 5 --export-json "$data/classifier.json" \
  -n none "$bin/quilldrake-job $data/job-none.json" \
  -n classifier "$bin/quilldrake-job $data/job-classifier.json" >/dev/null 2>&1
python3 - "$data/classifier.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
for stat in ("mean", "min"):
    none, one = r["none"][stat], r["classifier"][stat]
    print(f"demo job (30 s, 60 samples), {stat} of 5: no trigger {none:.2f} s, one classifier trigger {one:.2f} s;"
          f" the classifier's share of the wall time {(one - none) / one:.1%}")
PY
