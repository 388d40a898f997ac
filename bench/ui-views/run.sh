#!/usr/bin/env bash
# Interface views with 10,000 clips in Chromium: time to the first full render
# and the longest main-thread task while the video plays, each beside a
# reference measured in the same run (10 clips; playback with no clips).
# Usage: bench/ui-views/run.sh [bin-dir] [scratch-dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
npm run --silent ui:build >/dev/null
NO_COLOR=1 npx vitest run --config bench/ui-views/vitest.config.ts 2>&1 | grep -E 'ui-views |FAIL|Error' || true
