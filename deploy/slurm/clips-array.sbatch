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
#SBATCH --job-name=quilldrake-clips
#SBATCH --cpus-per-task=2
#SBATCH --output=quilldrake-clips-%A_%a.log
set -euo pipefail
list=${1:?video list}; config=${2:?config}; shared=${3:?shared output folder}; shift 3
task=${SLURM_ARRAY_TASK_ID:?run this with sbatch --array}
video=$(sed -n "$((task + 1))p" "$list")
[ -n "$video" ] || { echo "no video on line $((task + 1)) of $list" >&2; exit 1; }
tool=${QUILLDRAKE_CLIPS:-quilldrake-clips}
# Node-local scratch: Slurm's per-job temporary folder where the site sets one.
scratch=${SLURM_TMPDIR:-${TMPDIR:-/tmp}}/quilldrake-${SLURM_ARRAY_JOB_ID:-$SLURM_JOB_ID}-$task
dest=$shared/.parts/task-$task
rm -rf "$scratch"
mkdir -p "$scratch" "$shared/.parts"
trap 'rm -rf "$scratch"' EXIT
status=0
"$tool" --config "$config" --output "$scratch" "$@" "$video" || status=$?
echo "$status" > "$scratch/.task-status"
# The copy lands under a temporary name first, so a half-copied task never looks
# finished, and replaces the earlier folder in one rename.
rm -rf "$dest.copying" "$dest.old"
cp -a "$scratch" "$dest.copying"
[ ! -d "$dest" ] || mv "$dest" "$dest.old"
mv "$dest.copying" "$dest"
rm -rf "$dest.old"
exit $status
