#!/usr/bin/env bash
# Overhead of quilldrake-clips over quilldrake-job alone for one video: the demo
# recording with its configuration, clips found and clips.json written but no
# export (--find-only), against quilldrake-job running the same job request,
# measured in the same run.
#   bench/export/clips.sh BIN_DIR DATA_DIR
set -euo pipefail
bin=$(realpath "${1:?usage: clips.sh BIN_DIR DATA_DIR}")
data=$(realpath -m "${2:?usage: clips.sh BIN_DIR DATA_DIR}")
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -x "$bin/quilldrake-clips" ] || { echo "clips overhead: no quilldrake-clips in $bin"; exit 0; }
mkdir -p "$data"
video=$data/clips-demo.mp4
[ -f "$video" ] || "$root/demo/make-video" "$video"
work=$(mktemp -d "$data/quill-clips-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
config=$root/default-configs/demo-arena.json
mkdir -p "$work/out" "$work/requests"
"$bin/quilldrake-clips" --config "$config" --output "$work/out" --find-only --save-requests "$work/requests" "$video" > /dev/null
hyperfine --warmup 1 --runs 5 --export-json "$work/clips.json" \
  --prepare "rm -rf '$work/out' && mkdir '$work/out'" \
  -n job "$bin/quilldrake-job '$work/requests/clips-demo.mp4.json'" \
  -n clips "$bin/quilldrake-clips --config '$config' --output '$work/out' --find-only '$video'" > /dev/null
python3 - "$work/clips.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
c, j = r["clips"], r["job"]
print(f"quilldrake-clips --find-only / quilldrake-job on the 30 s demo recording: mean {c['mean']:.2f} / {j['mean']:.2f} s = {c['mean'] / j['mean']:.3f};"
      f" best {c['min']:.2f} / {j['min']:.2f} = {c['min'] / j['min']:.3f}; overhead {c['mean'] - j['mean']:.2f} s")
PY
