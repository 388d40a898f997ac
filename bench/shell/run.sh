#!/usr/bin/env bash
# The desktop application under Xvfb: start-up time (process start to the page
# loaded and to the page's first command), event throughput from the backend to
# the page with a timer on the page measuring how late it fires, and the memory
# of the application with its WebKit processes, idle and while a job runs.
#   bench/shell/run.sh BIN_DIR DATA_DIR
set -euo pipefail
bin=$(realpath "$1")
data=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
QUILL_BIN_DIR=$bin PYTHONPATH="$here/../../tests/shell" PYTHONDONTWRITEBYTECODE=1 \
  timeout 900 xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 "$here/window_bench.py" "$data"
