#!/usr/bin/env bash
# Image operations on one core, with a plain RGBA copy of a 1080p image as the
# reference in the same run.   bench/imaging/run.sh BIN_DIR DATA_DIR
set -euo pipefail
"$1/imaging_bench" --benchmark_min_time=0.3 2>/dev/null | grep -E "^BM_|^Benchmark"
