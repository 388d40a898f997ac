#!/usr/bin/env bash
# The shipped OpenArena configuration on the committed recording: OCR CPU time per
# frame per trigger with and without hints, then recall, false detections and the
# score sequence with and without hints.   bench/games/run.sh BIN_DIR DATA_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$1/games_ocr_bench" ] || { echo "games bench: $1/games_ocr_bench is missing (build the release variant)" >&2; exit 1; }
"$1/games_ocr_bench" --benchmark_min_time=1 2>/dev/null | grep -E "^BM_|^Benchmark"
QUILL_BIN_DIR=$(cd "$1" && pwd) node "$here/figures.mjs"
