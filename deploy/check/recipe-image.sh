#!/usr/bin/env bash
# The recipes with the container image (QUILLDRAKE_IMAGE), where no container
# engine runs: a fake `docker` first on PATH (deploy/check/fake-docker) records
# the arguments each call gets and runs the real quilldrake-clips inside the
# root made from the Dockerfile, with only the folders the call mounts visible.
# Each case checks the exact arguments, the exit status and the clips (files,
# durations, clips.json) against a one-machine run of the build tree:
#   parallel  clips-parallel.sh on this machine (-S 2/:), two recordings of one
#             name in two folders, the configuration in a third folder
#   slurm     clips-array.sbatch as Slurm runs it (one task a recording) and
#             clips-gather.sbatch, the same recordings
#   deploy/check/recipe-image.sh BIN_DIR [ROOT]     (root; about 1 minute, plus
#             2 for the root when ROOT is not given)
# ROOT: a root kept by `deploy/check/container-chroot.sh BIN_DIR --keep ROOT`;
# without it one is made first.
set -euo pipefail
bin=$(realpath "${1:?usage: recipe-image.sh BIN_DIR [ROOT]}")
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=$(mktemp -d /var/tmp/quill-recipe-image-XXXXXX)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
image_root=${2:-}
if [ -z "$image_root" ]; then
  image_root=$work/root
  "$here/container-chroot.sh" "$bin" --keep "$image_root" > "$work/root.txt" 2>&1 || { cat "$work/root.txt"; exit 1; }
fi
image_root=$(realpath "$image_root")
[ -f "$image_root.image" ] || { echo "recipe-image: $image_root.image missing (made by container-chroot.sh --keep)" >&2; exit 2; }

mkdir -p "$work/fake" "$work/calls"
ln -s "$here/fake-docker" "$work/fake/docker"
export PATH=$work/fake:$PATH FAKE_DOCKER_CALLS=$work/calls FAKE_DOCKER_ROOT=$image_root FAKE_DOCKER_IMAGE=quilldrake-clips:test
export QUILLDRAKE_IMAGE=quilldrake-clips:test
unset QUILLDRAKE_CLIPS QUILLDRAKE_DOCKER

data=$work/data
mkdir -p "$data/vods/a" "$data/vods/b" "$data/config"
"$repo/demo/make-video" "$data/vods/a/match.mp4"
ffmpeg -hide_banner -loglevel error -ss 3 -i "$data/vods/a/match.mp4" -c copy "$data/vods/b/match.mp4"
videos=("$data/vods/a/match.mp4" "$data/vods/b/match.mp4")
config=$data/config/game.json
cp "$repo/default-configs/demo-arena.json" "$config"
ref=$work/ref
"$bin/quilldrake-clips" --config "$config" --output "$ref" "${videos[@]}" > "$work/ref.txt" 2>&1 || { cat "$work/ref.txt"; exit 1; }
user="$(id -u):$(id -g)"

failed=0 results=()
# The calls made since the last look, one line each (arguments quoted), sorted.
calls() {
  local call
  for call in "$work/calls"/call-*; do
    [ -e "$call" ] || continue
    xargs -0 printf '%q ' < "$call"; echo
    rm "$call"
  done | sed 's/ $//' | sort
}
line() { printf '%q ' "$@" | sed 's/ $//'; }
same() { # NAME OUT: clip files, durations and clips.json as the one-machine run's
  local name=$1 out=$2 ok=1 f a b
  diff <(cd "$ref" && ls *.mp4) <(cd "$out" && ls *.mp4) > /dev/null || { echo "$name: different clip files"; ok=0; }
  diff <(python3 -m json.tool "$ref/clips.json") <(python3 -m json.tool "$out/clips.json") > /dev/null || { echo "$name: different clips.json"; ok=0; }
  for f in "$ref"/*.mp4; do
    a=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
    b=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out/$(basename "$f")" 2>/dev/null || echo missing)
    [ "$a" = "$b" ] || { echo "$name: duration of $(basename "$f") differs: $a vs $b"; ok=0; }
  done
  ((ok))
}
verdict() { # NAME START OK
  if [ "$3" = 1 ]; then results+=("$1: passed ($(($(date +%s) - $2)) s)"); else results+=("$1: FAILED ($(($(date +%s) - $2)) s)"); failed=1; fi
  echo "${results[-1]}"
}
part_of() { printf 'part-%s' "$(printf '%s' "$1" | sha1sum | cut -c1-16)"; }

# parallel: shared storage on this machine; each job's call mounts its part
# folders and, read-only, the videos' and the configuration's folders.
t=$(date +%s) ok=1 rc=0
out=$data/parallel
"$repo/deploy/parallel/clips-parallel.sh" -S 2/: -c "$config" -o "$out" "${videos[@]}" > "$work/parallel.txt" 2>&1 || rc=$?
[ "$rc" = 0 ] || { echo "parallel: exit $rc"; cat "$work/parallel.txt"; ok=0; }
expected=$(
  for video in "${videos[@]}"; do
    line run --rm --user "$user" -v "$out/.parts:$out/.parts" -w "$out/.parts" -v "$data/config:$data/config:ro" \
      -v "$data/vods/a:$data/vods/a:ro" -v "$data/vods/b:$data/vods/b:ro" quilldrake-clips:test \
      --config "$config" --output "$(part_of "$video")" "$video"; echo
  done
  line run --rm --user "$user" -v "$out:$out" quilldrake-clips:test gather "$out" \
    "$out/.parts/$(part_of "${videos[0]}")" "$out/.parts/$(part_of "${videos[1]}")"; echo
)
got=$(calls)
[ "$got" = "$(sort <<< "$expected")" ] || { echo "parallel: docker was called otherwise:"; diff <(sort <<< "$expected") <(echo "$got"); ok=0; }
same parallel "$out" || ok=0
verdict parallel "$t" "$ok"

# slurm: each task as Slurm starts it (SLURM_ARRAY_TASK_ID, node-local TMPDIR),
# then the gather job.
t=$(date +%s) ok=1
out=$data/slurm
printf '%s\n' "${videos[@]}" > "$data/videos.txt"
mkdir -p "$work/node-tmp"
for task in 0 1; do
  rc=0
  SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_JOB_ID=77 TMPDIR=$work/node-tmp \
    bash "$repo/deploy/slurm/clips-array.sbatch" "$data/videos.txt" "$config" "$out" > "$work/task-$task.txt" 2>&1 || rc=$?
  [ "$rc" = 0 ] || { echo "slurm: task $task exit $rc"; cat "$work/task-$task.txt"; ok=0; }
done
rc=0
bash "$repo/deploy/slurm/clips-gather.sbatch" "$out" "$data/videos.txt" > "$work/gather.txt" 2>&1 || rc=$?
[ "$rc" = 0 ] || { echo "slurm: gather exit $rc"; cat "$work/gather.txt"; ok=0; }
expected=$(
  for task in 0 1; do
    scratch=$work/node-tmp/quilldrake-77-$task dir=$(dirname "${videos[task]}")
    line run --rm --user "$user" -v "$scratch:$scratch" -v "$dir:$dir:ro" -v "$data/config:$data/config:ro" \
      quilldrake-clips:test --config "$config" --output "$scratch" "${videos[task]}"; echo
  done
  line run --rm --user "$user" -v "$out:$out" quilldrake-clips:test gather "$out" "$out/.parts/task-0" "$out/.parts/task-1"; echo
)
got=$(calls)
[ "$got" = "$(sort <<< "$expected")" ] || { echo "slurm: docker was called otherwise:"; diff <(sort <<< "$expected") <(echo "$got"); ok=0; }
same slurm "$out" || ok=0
verdict slurm "$t" "$ok"

printf '%s\n' "${results[@]}"
exit $failed
