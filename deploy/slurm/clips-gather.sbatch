#!/usr/bin/env bash
# Joins the tasks of clips-array.sbatch into SHARED_OUTPUT (clips and clips.json
# in the order of VIDEO_LIST).
#   sbatch --dependency=afterany:<array job id> deploy/slurm/clips-gather.sbatch SHARED_OUTPUT VIDEO_LIST
#SBATCH --job-name=quilldrake-gather
#SBATCH --output=quilldrake-gather-%j.log
set -euo pipefail
shared=${1:?shared output folder}; list=${2:?video list}
tool=${QUILLDRAKE_CLIPS:-quilldrake-clips}
parts=() inputs=()
n=$(wc -l < "$list")
for ((i = 0; i < n; i++)); do [ -d "$shared/.parts/task-$i" ] && parts+=("$shared/.parts/task-$i"); done
while IFS= read -r video; do [ -n "$video" ] && inputs+=(--input "$video"); done < "$list"
((${#parts[@]})) || { echo "no finished task under $shared/.parts" >&2; exit 1; }
exec "$tool" gather "$shared" "${parts[@]}" "${inputs[@]}"
