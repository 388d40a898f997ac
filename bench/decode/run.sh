#!/usr/bin/env bash
# Skipping non-reference pictures (the job request's fastDecode): wall time of a job with
# one OCR trigger, with the mode on and off, over ffmpeg alone running the plain
# decode command at the same sampling rate to /dev/null, measured in the same run,
# on x264 videos with B-frames at 1280x720, 1920x1080 and 3840x2160.
#   bench/decode/run.sh BIN_DIR DATA_DIR [SECONDS]
# SECONDS (default 60; the 4K video is a third as long) shortens the videos for a
# quick look; RUNS (default 3) sets hyperfine's runs per command, SIZES (default
# all three) the frame sizes.
set -euo pipefail
here=$(dirname "$0")
bin=$(realpath "$1")
mkdir -p "$2"
data=$(realpath "$2")
seconds=${3:-60}

video() {  # name size seconds: testsrc2 at 60 frames per second, x264 "veryfast" (3 B-frames)
  [ -f "$data/$1" ] && return
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$2:rate=60:duration=$3" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p "$data/$1.part.mp4"
  mv "$data/$1.part.mp4" "$data/$1"
}

runs=${RUNS:-3}
for size in ${SIZES:-1280x720 1920x1080 3840x2160}; do
  length=$seconds
  [ "$size" = 3840x2160 ] && length=$((seconds / 3))
  name="bframes-${size}-${length}s.mp4"
  video "$name" "$size" "$length"
  for fast in true false; do
    printf '{"inputVideo":"%s","outputFolder":"/tmp/","videoWidth":0,"videoHeight":0,"samplesPerSecond":2,"saveScreenshots":false,"fastDecode":%s,"triggers":[{"id":"clock","ai":"tesseract","modelDir":"","matchesRequired":1,"cropFunction":{"x":0,"y":0,"width":0,"height":0,"xPercent":0,"yPercent":0,"widthPercent":16,"heightPercent":6},"filters":[{"r":255,"g":255,"b":255,"threshold":60}],"parser":{"_type":"none","regex":""},"children":[],"debug":false}]}' \
      "$data/$name" "$fast" > "$data/decode-$size-$fast.json"
  done
  # The plain decode the product runs without the mode, to /dev/null.
  plain=$("$here/../decode-command.sh" "$bin" "$data/decode-$size-false.json")
  hyperfine --warmup 1 --runs "$runs" --export-json "$data/decode-$size.json" -n ffmpeg-alone "$plain" \
    -n fast "$bin/quilldrake-job $data/decode-$size-true.json" \
    -n full "$bin/quilldrake-job $data/decode-$size-false.json" --style none >/dev/null
  # The other programs on the machine share its cores: say how busy it was.
  load=$(cut -d' ' -f1 /proc/loadavg)
  python3 - "$data/decode-$size.json" "$size" "$length" "$load" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
a = r["ffmpeg-alone"]
cpu = lambda x: x["user"] + x["system"]
for name in ("fast", "full"):
    j = r[name]
    print(f"{sys.argv[2]} {sys.argv[3]} s, 1 OCR trigger, fastDecode {'on ' if name == 'fast' else 'off'}:"
          f" mean {j['mean']:.2f} s / plain ffmpeg decode {a['mean']:.2f} s = {j['mean'] / a['mean']:.3f};"
          f" best {j['min'] / a['min']:.3f}; CPU time {cpu(j):.2f} / {cpu(a):.2f} s = {cpu(j) / cpu(a):.3f};"
          f" load average {sys.argv[4]}")
PY
done
