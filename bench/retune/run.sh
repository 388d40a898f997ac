#!/usr/bin/env bash
# Re-tuning without re-scanning: re-deriving the clips and series of 10 inputs
# of one hour each (2 samples per second, 5 triggers: 360,000 stored results)
# after a pattern change. Goal: under 200 ms. The benchmark is bundled into one
# module, as the page is, and run by node.
#   bench/retune/run.sh BIN_DIR DATA_DIR   (the arguments are not used)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root="$here/../.."
out="$root/build/bench-retune"
mkdir -p "$out"
(cd "$root" && npx rolldown bench/retune/retune.ts --format esm --platform node --file "$out/retune.mjs" --log-level silent)
node "$out/retune.mjs"
