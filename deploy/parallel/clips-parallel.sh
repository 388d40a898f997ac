#!/usr/bin/env bash
# Clips many videos over SSH hosts with GNU Parallel: one video per job, each
# job's clips gathered into one folder, failed videos listed and retried.
#
#   deploy/parallel/clips-parallel.sh -S HOSTS -c CONFIG -o OUTPUT [-r RETRIES] [-t] VIDEO... [-- CLIPS_OPTIONS]
#
#   -S HOSTS    GNU Parallel --sshlogin list ("4/user@host1,4/host2"; ":" is this machine)
#   -c CONFIG   configuration id or file (a file is sent to each host with the job)
#   -o OUTPUT   folder that receives every clip and the joined clips.json
#   -r RETRIES  tries per video (default 2)
#   -t          copy each video to its host and the clips back (no shared storage);
#               without -t, hosts read the videos and write the clips through a
#               folder they all see at the same path (NFS, the cluster's storage)
# quilldrake-clips must be on each host's PATH (or QUILLDRAKE_CLIPS=/path/to/it).
# Prints the joblog's failures and exits 1 when a video failed every try.
set -euo pipefail
hosts="" config="" output="" retries=2 transfer=0
while getopts "S:c:o:r:t" opt; do
  case $opt in
    S) hosts=$OPTARG ;; c) config=$OPTARG ;; o) output=$OPTARG ;; r) retries=$OPTARG ;; t) transfer=1 ;;
    *) sed -n '2,17p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
videos=() extra=()
while (($#)); do
  if [ "$1" = "--" ]; then shift; extra=("$@"); break; fi
  videos+=("$(realpath "$1")"); shift
done
[ -n "$hosts" ] && [ -n "$config" ] && [ -n "$output" ] && ((${#videos[@]})) || { sed -n '2,17p' "$0"; exit 2; }
tool=${QUILLDRAKE_CLIPS:-quilldrake-clips}
mkdir -p "$output"
output=$(realpath "$output")
parts=$output/.parts
mkdir -p "$parts"
config_arg=$config
basefile=()
if [ -f "$config" ]; then
  config=$(realpath "$config")
  if ((transfer)); then basefile=(--basefile "$config"); config_arg=./$(basename "$config"); else config_arg=$config; fi
fi
printf '%s\n' "${videos[@]}" > "$parts/videos.txt"

# Each job writes into its own folder part-<n> (n = the video's line in videos.txt).
job="mkdir -p part-{#} && $(printf '%q' "$tool") --config $(printf '%q' "$config_arg") --output part-{#}"
for option in "${extra[@]}"; do job+=" $(printf '%q' "$option")"; done
cd "$parts"
if ((transfer)); then
  # "/dir/./name": the video lands in the job's remote folder as "name" ({/}).
  sed -e 's|^\(.*\)/\([^/]*\)$|\1/./\2|' videos.txt > transfer.txt
  parallel --sshlogin "$hosts" --retries "$retries" --joblog joblog --halt never \
    "${basefile[@]}" --transferfile {} --return part-{#} --cleanup \
    --workdir ... "$job {/}" :::: transfer.txt || true
else
  parallel --sshlogin "$hosts" --retries "$retries" --joblog joblog --halt never \
    --workdir "$parts" "$job {}" :::: videos.txt || true
fi

# Join the parts in the order of the videos; a video is done when its part's
# run record says so (after any retry).
part_dirs=() status=0
for ((n = 1; n <= ${#videos[@]}; n++)); do
  part=$parts/part-$n
  if [ -f "$part/.quilldrake-clips.json" ] && grep -q '"status": "done"' "$part/.quilldrake-clips.json"; then
    part_dirs+=("$part")
  else
    echo "FAILED: ${videos[n - 1]} (log: $parts/joblog)"
    status=1
  fi
done
inputs=()
for video in "${videos[@]}"; do inputs+=(--input "$video"); done
if ((${#part_dirs[@]})); then "$tool" gather "$output" "${part_dirs[@]}" "${inputs[@]}" || status=1; fi
exit $status
