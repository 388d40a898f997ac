#!/usr/bin/env bash
# OCR cost per frame on a 300x60 text region: the whole on_frame, its parts
# (preparation, hand-over, text retrieval) and the share outside the engine's
# text retrieval.   bench/ocr/run.sh BIN_DIR DATA_DIR
set -euo pipefail
"$1/ocr_bench" --benchmark_min_time=0.5 2>/dev/null | grep -E "^BM_|^Benchmark|share|%"
