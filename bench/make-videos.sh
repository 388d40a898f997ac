#!/usr/bin/env bash
# Generates the benchmark recordings once into DATA_DIR (testsrc2 draws a running
# clock in its top-left corner, real text for OCR): 1080p60 for 60 s and 2160p30
# for 20 s, H.264.
set -euo pipefail
data=${1:?usage: bench/make-videos.sh DATA_DIR}
mkdir -p "$data"
make_video() {  # name size rate seconds
  [ -f "$data/$1" ] || ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=$2:rate=$3:duration=$4" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g $((2 * $3)) "$data/$1"
}
make_video bench-1080p60-60s.mp4 1920x1080 60 60
make_video bench-2160p30-20s.mp4 3840x2160 30 20
