#!/usr/bin/env bash
# Prints, as one shell-quoted line, the decoder command quilldrake-job runs for a
# job request, writing to /dev/null instead of the job's pipe: the "ffmpeg alone"
# reference the benchmarks measure the job against.
#   bench/decode-command.sh BIN_DIR REQUEST_JSON
set -euo pipefail
mapfile -t args < <("$1/quilldrake-job" --decode-command "$2")
[ "${#args[@]}" -gt 1 ] || { echo "no decoder command for $2" >&2; exit 1; }
args[-1]=/dev/null
printf '%q ' "${args[@]}"
echo
