#!/usr/bin/env bash
# Joins the tasks of clips-array.sbatch that succeeded into SHARED_OUTPUT (clips
# and clips.json in the order of VIDEO_LIST). Prints "FAILED: VIDEO" for every
# task that failed or left nothing, and then exits 1.
#   sbatch --dependency=afterany:<array job id> deploy/slurm/clips-gather.sbatch SHARED_OUTPUT VIDEO_LIST
#SBATCH --job-name=quilldrake-gather
#SBATCH --output=quilldrake-gather-%j.log
set -euo pipefail
shared=${1:?shared output folder}; list=${2:?video list}
tool=("${QUILLDRAKE_CLIPS:-quilldrake-clips}")
# QUILLDRAKE_IMAGE: the tool from that container image (see clips-array.sbatch),
# the shared output folder mounted at its own path.
if [ -n "${QUILLDRAKE_IMAGE:-}" ]; then
  shared=$(realpath "$shared")
  [[ $shared != *:* ]] || { echo "$shared: a path with \":\" cannot be mounted into the container" >&2; exit 2; }
  tool=("${QUILLDRAKE_DOCKER:-docker}" run --rm --user "$(id -u):$(id -g)" -v "$shared:$shared" "$QUILLDRAKE_IMAGE")
fi
parts=() status=0 i=0
while IFS= read -r video || [ -n "$video" ]; do
  part=$shared/.parts/task-$i
  if [ -n "$video" ] && [ "$(cat "$part/.task-status" 2>/dev/null)" = 0 ]; then
    parts+=("$part")
  elif [ -n "$video" ]; then
    echo "FAILED: $video (task $i; log quilldrake-clips-<job>_$i.log)"
    status=1
  fi
  i=$((i + 1))
done < "$list"
if ((${#parts[@]})); then "${tool[@]}" gather "$shared" "${parts[@]}" || status=1; fi
exit $status
