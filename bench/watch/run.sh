#!/usr/bin/env bash
# quilldrake-clips --watch: the delay from a recorder closing its file to the
# video's clips being in the clips folder, against the processing time of the
# same video by a plain quilldrake-clips run, measured in the same run. The
# recorder is ffmpeg writing a 20 s 1280x720 recording with kill notices in
# real time (-re) into the watched folder, as mp4 (readable only once closed)
# and as mkv. Goal: delay at most the plain processing time + 5 s.
#   bench/watch/run.sh BIN_DIR DATA_DIR [RUNS]
set -euo pipefail
bin=$(realpath "${1:?usage: run.sh BIN_DIR DATA_DIR [RUNS]}")
data=$(realpath -m "${2:?usage: run.sh BIN_DIR DATA_DIR [RUNS]}")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$data"
if [ ! -x "$bin/quilldrake-clips" ]; then
  echo "watch delay: skipped (needs $bin/quilldrake-clips)"
  exit 0
fi
work=$(mktemp -d "$data/quill-watch-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
node "$here/delay.mjs" "$bin" "$work" "${3:-3}"
