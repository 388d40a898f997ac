#!/usr/bin/env bash
# The interface's benchmarks: the stores with 10,000 clips (clip detection per
# backend result, clip selection per video frame) against Array.findIndex over
# the same list, then the application's batch mode against the headless runner.
#   bench/ui/run.sh BIN_DIR DATA_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "$1")
data=$(realpath "$2")
(cd "$here/../.." && npx vitest run --config bench/ui/vitest.config.ts --silent=false --reporter=dot 2>&1) |
  grep -E "^(clips|detectClips|updateClipSelection|findIndex|storing|goal)"
"$here/batch-run.sh" "$bin" "$data"
