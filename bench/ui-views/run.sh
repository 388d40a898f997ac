#!/usr/bin/env bash
# Interface views with 10,000 clips in Chromium: time to the first full render
# and the longest main-thread task while the video plays, each beside a
# reference measured in the same run (10 clips; playback with no clips). Then,
# in the real window under Xvfb, the time from "Find Clips" to the first clip
# card for a notice at 10 s of a 1080p recording.
# Usage: bench/ui-views/run.sh [bin-dir] [scratch-dir]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
bin=$(realpath "${1:-$here/../../build/release/bin}")
data=${2:-$here/../../build/bench-data}
mkdir -p "$data"
data=$(realpath "$data")
cd "$here/../.."
npm run --silent ui:build >/dev/null
NO_COLOR=1 npx vitest run --config bench/ui-views/vitest.config.ts 2>&1 | grep -E 'ui-views |FAIL|Error' || true
if [ -x "$bin/quilldrake" ] && command -v xvfb-run >/dev/null && command -v WebKitWebDriver >/dev/null; then
  QUILL_BIN_DIR=$bin PYTHONPATH="$here/../../tests/shell" PYTHONDONTWRITEBYTECODE=1 \
    timeout 1200 xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 "$here/first_clip_bench.py" "$data" 2>&1 \
    | grep -E '^ui-views|Error|Traceback' || true
fi
