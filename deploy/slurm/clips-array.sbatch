#!/usr/bin/env bash
# Slurm array job: one video per task, clipped in node-local scratch and copied
# to the shared output folder at the end of the task.
#
#   sbatch --array=0-$(( $(wc -l < videos.txt) - 1 )) deploy/slurm/clips-array.sbatch \
#          VIDEO_LIST CONFIG SHARED_OUTPUT [CLIPS_OPTIONS...]
#   then, once the array has finished (or as a dependent job:
#   sbatch --dependency=afterany:<array job id> deploy/slurm/clips-gather.sbatch SHARED_OUTPUT VIDEO_LIST):
#
# VIDEO_LIST has one video path per line (task i takes line i+1). Each task
# leaves SHARED_OUTPUT/.parts/task-<i>/ with its clips, clips.json and its exit
# status (.task-status, read by the gather job); a task whose video fails exits
# non-zero. A resubmitted task clips in a fresh folder and replaces its earlier
# one whole; the gather replaces the clips it gathered from it before.
# QUILLDRAKE_IMAGE (set when submitting; Slurm passes it on) runs quilldrake-clips
# from that container image: `docker run --rm --user UID:GID` (QUILLDRAKE_DOCKER:
# podman or another engine with docker's options), the video's and the
# configuration's folders mounted read-only at their own paths, the scratch
# folder writable; otherwise QUILLDRAKE_CLIPS or quilldrake-clips on PATH.
#SBATCH --job-name=quilldrake-clips
#SBATCH --cpus-per-task=2
#SBATCH --output=quilldrake-clips-%A_%a.log
set -euo pipefail
list=${1:?video list}; config=${2:?config}; shared=${3:?shared output folder}; shift 3
task=${SLURM_ARRAY_TASK_ID:?run this with sbatch --array}
video=$(sed -n "$((task + 1))p" "$list")
[ -n "$video" ] || { echo "no video on line $((task + 1)) of $list" >&2; exit 1; }
# Node-local scratch: Slurm's per-job temporary folder where the site sets one.
scratch=${SLURM_TMPDIR:-${TMPDIR:-/tmp}}/quilldrake-${SLURM_ARRAY_JOB_ID:-$SLURM_JOB_ID}-$task
dest=$shared/.parts/task-$task
rm -rf "$scratch"
mkdir -p "$scratch" "$shared/.parts"
trap 'rm -rf "$scratch"' EXIT
tool=("${QUILLDRAKE_CLIPS:-quilldrake-clips}")
if [ -n "${QUILLDRAKE_IMAGE:-}" ]; then
  # The container sees each folder at its own path ("-v PATH:PATH", where a ":"
  # of the path's own cannot be said), so the paths given to the tool are absolute.
  scratch=$(realpath "$scratch")
  video=$(realpath "$video")
  folders=("$(dirname "$video")")
  if [ -f "$config" ]; then
    config=$(realpath "$config")
    [ "$(dirname "$config")" = "${folders[0]}" ] || folders+=("$(dirname "$config")")
  fi
  tool=("${QUILLDRAKE_DOCKER:-docker}" run --rm --user "$(id -u):$(id -g)" -v "$scratch:$scratch")
  for folder in "$scratch" "${folders[@]}"; do
    [[ $folder != *:* ]] || { echo "$folder: a path with \":\" cannot be mounted into the container" >&2; exit 2; }
  done
  for folder in "${folders[@]}"; do tool+=(-v "$folder:$folder:ro"); done
  tool+=("$QUILLDRAKE_IMAGE")
fi
status=0
"${tool[@]}" --config "$config" --output "$scratch" "$@" "$video" || status=$?
echo "$status" > "$scratch/.task-status"
# The copy lands under a temporary name first, so a half-copied task never looks
# finished, and replaces the earlier folder in one rename.
rm -rf "$dest.copying" "$dest.old"
cp -a "$scratch" "$dest.copying"
[ ! -d "$dest" ] || mv "$dest" "$dest.old"
mv "$dest.copying" "$dest"
rm -rf "$dest.old"
exit $status
