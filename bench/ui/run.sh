#!/usr/bin/env bash
# Interface stores with 10,000 clips: clip detection per backend result and
# clip selection per video frame, against a plain scan of the same list.
#   bench/ui/run.sh BIN_DIR DATA_DIR   (neither is used: the stores run in Node)
set -euo pipefail
cd "$(dirname "$0")/../.."
npx vitest run --config bench/ui/vitest.config.ts --silent=false --reporter=dot 2>&1 | grep -E "^(clips|detectClips|updateClipSelection|plain|storing|goal)"
