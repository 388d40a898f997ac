#!/usr/bin/env bash
# Clips many videos over SSH hosts with GNU Parallel: one video per job, each
# job's clips gathered into one folder, failed videos listed and retried.
#
#   deploy/parallel/clips-parallel.sh -S HOSTS -c CONFIG -o OUTPUT [-r RETRIES] [-t] VIDEO... [-- CLIPS_OPTIONS]
#
#   -S HOSTS    GNU Parallel --sshlogin list ("4/user@host1,4/host2"; ":" is this machine)
#   -c CONFIG   configuration id or file (with -t a copy of the file goes with each job)
#   -o OUTPUT   folder that receives every clip and the joined clips.json
#   -r RETRIES  tries per video (default 2)
#   -t          copy each video to its host and the clips back (no shared storage;
#               needs rsync here and on the hosts); without -t, hosts read the videos
#               and write the clips through a folder they all see at the same path
# quilldrake-clips must be on each host's PATH (or QUILLDRAKE_CLIPS=/path/to/it), or
# QUILLDRAKE_IMAGE names its container image (deploy/container), run on each host
# and for the gather here with `docker run --rm --user UID:GID` (QUILLDRAKE_DOCKER:
# another engine with docker's options, such as podman) and the folders it reads
# (read-only) and writes mounted at their own paths.
# A rerun into the same OUTPUT continues: without -t each host resumes in the
# video's part folder; with -t every video is clipped again and its earlier
# gathered clips replaced. Exit status 0 only when every video succeeded; the
# failed ones are printed as "FAILED: VIDEO". Ctrl-C (SIGINT/SIGTERM) stops the
# jobs, gathers nothing and exits 130.
set -euo pipefail
usage() { sed -n '2,24p' "$0"; exit 2; }
hosts="" config="" output="" retries=2 transfer=0
while getopts "S:c:o:r:t" opt; do
  case $opt in
    S) hosts=$OPTARG ;; c) config=$OPTARG ;; o) output=$OPTARG ;; r) retries=$OPTARG ;; t) transfer=1 ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
videos=() extra=()
while (($#)); do
  if [ "$1" = "--" ]; then shift; extra=("$@"); break; fi
  [ -f "$1" ] || { echo "clips-parallel: $1: no such video file" >&2; exit 2; }
  videos+=("$(realpath "$1")"); shift
done
[ -n "$hosts" ] && [ -n "$config" ] && [ -n "$output" ] && ((${#videos[@]})) || usage
if ((transfer)) && ! command -v rsync > /dev/null; then echo "clips-parallel: -t needs rsync (apt-get install rsync)" >&2; exit 2; fi
tool=${QUILLDRAKE_CLIPS:-quilldrake-clips}
image=${QUILLDRAKE_IMAGE:-} engine=${QUILLDRAKE_DOCKER:-docker}
mkdir -p "$output"
output=$(realpath "$output")
parts=$output/.parts
mkdir -p "$parts"
# A folder is mounted as "-v PATH:PATH": a ":" in it cannot be said there.
mountable() { [[ $1 != *:* ]] || { echo "clips-parallel: $1: a path with \":\" cannot be mounted into the container" >&2; exit 2; }; }
if [ -n "$image" ]; then mountable "$output"; fi

# Each video's part folder is named after its path, so a rerun with another
# list or order finds the same folder for the same video.
part_of() { printf 'part-%s' "$(printf '%s' "$1" | sha1sum | cut -c1-16)"; }
jobs=$(mktemp "$parts/jobs-XXXXXX")
joblog=$parts/joblog
for video in "${videos[@]}"; do
  if ((transfer)); then printf '%s\t%s\n' "$(part_of "$video")" "$(dirname "$video")/./$(basename "$video")"
  else printf '%s\t%s\n' "$(part_of "$video")" "$video"; fi
done > "$jobs"

config_arg=$config config_copy="" transfer_config=()
if [ -f "$config" ]; then
  config=$(realpath "$config")
  config_arg=$config
  if ((transfer)); then
    # A copy of our own goes with each job into the job's own remote folder
    # ("DIR/./NAME" lands as "./NAME"); GNU Parallel's clean-up removes that
    # copy there and never touches the user's file.
    config_copy=$(mktemp -d "$parts/config-XXXXXX")
    cp "$config" "$config_copy/$(basename "$config")"
    transfer_config=(--transferfile "$config_copy/./$(basename "$config")")
    config_arg=./$(basename "$config")
  fi
fi

# Each job writes into its own folder (column 1) the clips of its video (column 2).
# With the image, the host's shell fills in only the job's folder ($PWD) and its
# user; every other word is quoted here.
run_tool=$(printf '%q' "$tool") gather_tool=("$tool")
if [ -n "$image" ]; then
  run_tool="$(printf '%q ' "$engine" run --rm)--user \"\$(id -u):\$(id -g)\" -v \"\$PWD:\$PWD\" -w \"\$PWD\""
  # Without -t the videos' and the configuration's folders, read-only, each once.
  readable=()
  if ! ((transfer)); then
    for video in "${videos[@]}"; do readable+=("$(dirname "$video")"); done
    [ ! -f "$config" ] || readable+=("$(dirname "$config")")
  fi
  while IFS= read -r dir; do
    [ -n "$dir" ] || continue
    mountable "$dir"
    run_tool+=" $(printf '%q ' -v "$dir:$dir:ro")"
  done < <(printf '%s\n' "${readable[@]}" | sort -u)
  run_tool+=" $(printf '%q' "$image")"
  gather_tool=("$engine" run --rm --user "$(id -u):$(id -g)" -v "$output:$output" "$image")
fi
job="mkdir -p {1} && $run_tool --config $(printf '%q' "$config_arg") --output {1}"
for option in "${extra[@]}"; do job+=" $(printf '%q' "$option")"; done
cd "$parts"
rm -f "$joblog"  # an earlier run's log must never count for this one
common=(--colsep '\t' --sshlogin "$hosts" --retries "$retries" --joblog "$joblog" --halt never)
if ((transfer)); then
  parallel "${common[@]}" --transferfile {2} "${transfer_config[@]}" --return {1} --cleanup \
    --workdir ... "$job {2/}" :::: "$jobs" &
else
  parallel "${common[@]}" --workdir "$parts" "$job {2}" :::: "$jobs" &
fi
# Ctrl-C or SIGTERM: GNU Parallel stops starting jobs on the first TERM and
# kills the running ones (here and on the hosts) on the second.
runner=$! interrupted=0
trap 'interrupted=1; kill -TERM "$runner" 2>/dev/null || true; sleep 1; kill -TERM "$runner" 2>/dev/null || true' INT TERM
wait "$runner" || true
while kill -0 "$runner" 2>/dev/null; do wait "$runner" || true; done
trap - INT TERM
cleanup_run() { rm -f "$jobs"; [ -z "$config_copy" ] || rm -rf "$config_copy"; }
if ((interrupted)); then
  cleanup_run
  echo "clips-parallel: interrupted; nothing gathered (rerun to continue)" >&2
  exit 130
fi

# A video succeeded when the last try of its job exited 0 (the joblog lists every try).
declare -A exitval=()
[ -f "$joblog" ] || : > "$joblog"
while IFS=$'\t' read -r seq _ _ _ _ _ value _; do
  [ "$seq" = Seq ] || exitval[$seq]=$value
done < "$joblog"
status=0 done_parts=() done_videos=()
for ((n = 1; n <= ${#videos[@]}; n++)); do
  if [ "${exitval[$n]:-none}" = 0 ]; then
    done_parts+=("$parts/$(part_of "${videos[n - 1]}")")
    done_videos+=("${videos[n - 1]}")
  else
    echo "FAILED: ${videos[n - 1]} (log: $joblog)"
    status=1
  fi
done
cleanup_run

# Gather the finished parts in the order of the videos. With -t a part names
# its video by the host's copy: each part is gathered with its own original.
if ((${#done_parts[@]})); then
  if ((transfer)); then
    for i in "${!done_parts[@]}"; do "${gather_tool[@]}" gather "$output" "${done_parts[i]}" --input "${done_videos[i]}" || status=1; done
  else
    "${gather_tool[@]}" gather "$output" "${done_parts[@]}" || status=1
  fi
fi
exit $status
