#!/usr/bin/env bash
# The live trigger preview in the desktop application under Xvfb (WebKitGTK, the
# page's own tesseract.js workers): pass latency on a 1080p frame with one and
# two OCR triggers, crop + filter alone, and the page's memory with the two OCR
# workers loaded, each beside a reference measured in the same run.
#   bench/ui-preview/run.sh BIN_DIR DATA_DIR
set -euo pipefail
bin=$(realpath "$1")
data=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
QUILL_BIN_DIR=$bin PYTHONPATH="$here/../../tests/shell" PYTHONDONTWRITEBYTECODE=1 \
  timeout 900 xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 "$here/preview_bench.py" "$data"
