#!/usr/bin/env bash
# GNU Parallel over SSH for real: two SSH hosts made as network namespaces on
# this machine (Debian's sshd in each, link-local veth addresses of our own,
# everything removed at the end), recordings clipped through clips-parallel.sh
# along the paths a user takes after a failure, each compared with a one-machine
# run of quilldrake-clips (clip files, their durations, clips.json) and each
# with the exit status it must have:
#   clean      two hosts, shared storage, one corrupt recording: it alone FAILED, exit 1
#   ctrl-c     SIGINT to the recipe's process group mid-run: exit 130, nothing
#              gathered, no job left running on the hosts
#   rerun      the interrupted folder again: resumes, exit 0
#   config     rerun with secondsBefore changed: clips replaced, exit 0
#   broken     a recording that clipped well, now broken, rerun: FAILED, exit 1
#   transfer   -t, the hosts see neither the videos, the output nor the
#              configuration (a mount namespace of their own each, with their
#              own ~/.parallel): exit 0, the configuration file still there
#   timeline   -- --timeline csv --timeline edl --timeline mlt: one timeline.csv
#              and the EDLs as a one-machine run's, an MLT project per recording
#   same-name  two recordings named alike in two folders: named as a one-machine
#              run names them ("match (2)-…"), exit 0
#   image      with ROOT: -t with QUILLDRAKE_IMAGE, each host's docker a fake one
#              (fake-docker) running the tool in ROOT, a root made from the
#              Dockerfile by container-chroot.sh --keep
#   deploy/check/parallel-netns.sh BIN_DIR [N] [ROOT]   (root; about 5 minutes for N=4 on 2 cores)
# BIN_DIR holds quilldrake-clips, quilldrake-job, ffmpeg and ffprobe.
# Prints each case with its time and verdict. Exits non-zero on any difference.
set -euo pipefail
bin=$(realpath "${1:?usage: parallel-netns.sh BIN_DIR [N] [ROOT]}")
count=${2:-4}
image_root=${3:+$(realpath "$3")}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d /tmp/quill-parallel-XXXXXX)
hosts=(qdh1 qdh2)
declare -A addr=([qdh1]=169.254.77.2 [qdh2]=169.254.77.6)
declare -A peer=([qdh1]=169.254.77.1 [qdh2]=169.254.77.5)
sshd_pids=()
cleanup() {
  for pid in "${sshd_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for h in "${hosts[@]}"; do
    ip link del "v$h" 2>/dev/null || true
    ip netns del "$h" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Keys and one sshd per namespace, reachable only from this machine. Each sshd
# runs in a mount namespace of its own where $work/private (videos, outputs,
# the configuration) and ~/.parallel are empty tmpfs: what -t must send.
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
mkdir -p /run/sshd "$work/ssh" "$work/private" "$HOME/.parallel"
cp "$work/client_key.pub" "$work/ssh/authorized_keys"
for h in "${hosts[@]}"; do
  ip netns add "$h"
  ip link add "v$h" type veth peer name eth0 netns "$h"
  ip addr add "${peer[$h]}/30" dev "v$h"
  ip link set "v$h" up
  ip -n "$h" addr add "${addr[$h]}/30" dev eth0
  ip -n "$h" link set eth0 up
  ip -n "$h" link set lo up
  cat > "$work/sshd-$h.conf" <<CONF
ListenAddress ${addr[$h]}:22
HostKey $work/host_key
PidFile $work/sshd-$h.pid
AuthorizedKeysFile $work/ssh/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
AcceptEnv QUILLDRAKE_*
CONF
  ip netns exec "$h" unshare -m --propagation private sh -c \
    "mount -t tmpfs none '$work/private' && mount -t tmpfs none '$HOME/.parallel' && exec /usr/sbin/sshd -D -e -f '$work/sshd-$h.conf'" \
    2> "$work/sshd-$h.log" &
  sshd_pids+=($!)
done
ssh_cmd="ssh -i $work/client_key -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o BatchMode=yes -o ConnectTimeout=5"
for h in "${hosts[@]}"; do
  for _ in $(seq 50); do $ssh_cmd "root@${addr[$h]}" true 2>/dev/null && break; sleep 0.1; done
  $ssh_cmd "root@${addr[$h]}" true
  # The host must not see this machine's private folder.
  [ -z "$($ssh_cmd "root@${addr[$h]}" ls -A "$work/private")" ] || { echo "host $h sees $work/private"; exit 1; }
done

# Recordings: the demo recording with its notices shifted per copy, one corrupt,
# in $work/data (the hosts' shared storage); -t uses copies in $work/private.
videos_dir=$work/data/videos
mkdir -p "$videos_dir/other"
"$root/demo/make-video" "$work/base.mp4"
good=()
for ((i = 1; i <= count; i++)); do
  ffmpeg -hide_banner -loglevel error -ss "$((i % 5))" -i "$work/base.mp4" -c copy "$videos_dir/rec-$i.mp4"
  good+=("$videos_dir/rec-$i.mp4")
done
head -c 20000 "$work/base.mp4" > "$videos_dir/corrupt.mp4"
config=$work/data/game.json
cp "$root/default-configs/demo-arena.json" "$config"
config2=$work/data/game-longer.json
python3 - "$config" "$config2" <<'PY'
import json, sys
c = json.load(open(sys.argv[1]))
for t in c["triggers"]:
    t["secondsBefore"] = t.get("secondsBefore", 2) + 1.5
json.dump(c, open(sys.argv[2], "w"), indent=2)
PY

export QUILLDRAKE_CLIPS=$bin/quilldrake-clips PARALLEL_SSH=$ssh_cmd
both="1/root@${addr[qdh1]},1/root@${addr[qdh2]}"
recipe=$root/deploy/parallel/clips-parallel.sh
fail=0 results=()
single() { # OUT CONFIG VIDEO... : a one-machine run (its status ignored; compared by content)
  local out=$1 cfg=$2; shift 2
  "$bin/quilldrake-clips" --config "$cfg" --output "$out" "$@" > "$out.txt" 2>&1 || true
}
same() { # CASE OUT REF: clip files, durations and clips.json equal (the private copies named as the shared videos)
  local name=$1 out=$2 ref=$3 ok=1
  diff <(cd "$ref" && ls *.mp4) <(cd "$out" && ls *.mp4) > /dev/null || { echo "$name: different clip files"; ok=0; }
  diff <(python3 -m json.tool "$ref/clips.json") <(sed "s|$work/private/|$work/data/|g" "$out/clips.json" | python3 -m json.tool) > /dev/null || { echo "$name: different clips.json"; ok=0; }
  for f in "$ref"/*.mp4; do
    local a b
    a=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
    b=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out/$(basename "$f")" 2>/dev/null || echo missing)
    [ "$a" = "$b" ] || { echo "$name: duration of $(basename "$f") differs: $a vs $b"; ok=0; }
  done
  ((ok))
}
verdict() { # CASE START OK
  local took=$(( $(date +%s) - $2 ))
  if [ "$3" = 1 ]; then results+=("$1: passed (${took} s)"); else results+=("$1: FAILED (${took} s)"); fail=1; fi
  echo "${results[-1]}"
}
run() { # LOG ARGS...: the recipe's exit status in $rc
  rc=0; "$recipe" "${@:2}" > "$work/$1.txt" 2>&1 || rc=$?
}

# clean: shared storage, both hosts, the corrupt recording among them.
t=$(date +%s); ok=1
single "$work/ref-all" "$config" "${good[@]}" "$videos_dir/corrupt.mp4"
run clean -S "$both" -c "$config" -o "$work/clean" "${good[@]}" "$videos_dir/corrupt.mp4"
[ "$rc" = 1 ] || { echo "clean: exit $rc, not 1"; ok=0; }
grep -q "^FAILED: $videos_dir/corrupt.mp4" "$work/clean.txt" || { echo "clean: the corrupt recording was not listed"; ok=0; }
[ "$(grep -c '^FAILED' "$work/clean.txt")" = 1 ] || { echo "clean: more than one FAILED line"; cat "$work/clean.txt"; ok=0; }
same clean "$work/clean" "$work/ref-all" || ok=0
verdict clean "$t" "$ok"

# ctrl-c: SIGINT to the recipe's process group once a job has started on a host.
t=$(date +%s); ok=1
single "$work/ref" "$config" "${good[@]}"
# As a terminal's Ctrl-C: its own process group, SIGINT not ignored (an
# asynchronous command of this script would start with SIGINT ignored).
setsid python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execvp(sys.argv[1], sys.argv[1:])' \
  "$recipe" -S "$both" -c "$config" -o "$work/rerun" "${good[@]}" > "$work/ctrl-c.txt" 2>&1 &
pid=$!
for _ in $(seq 200); do pgrep -f "quilldrake-clips.mjs.*$videos_dir" > /dev/null && break; sleep 0.1; done
pgrep -f "quilldrake-clips.mjs.*$videos_dir" > /dev/null || { echo "ctrl-c: no job ever started"; ok=0; }
sleep 2
kill -INT -- "-$pid"
rc=0; wait "$pid" || rc=$?
[ "$rc" = 130 ] || { echo "ctrl-c: exit $rc, not 130"; ok=0; }
[ ! -e "$work/rerun/clips.json" ] || { echo "ctrl-c: gathered after the interrupt"; ok=0; }
! grep -q "^FAILED" "$work/ctrl-c.txt" || { echo "ctrl-c: listed videos as FAILED"; ok=0; }
left=1
for _ in $(seq 50); do pgrep -f "$videos_dir" > /dev/null || { left=0; break; }; sleep 0.1; done
((left == 0)) || { echo "ctrl-c: still running 5 s later:"; pgrep -af "$videos_dir"; ok=0; }
verdict ctrl-c "$t" "$ok"

# rerun: into the interrupted folder.
t=$(date +%s); ok=1
run rerun -S "$both" -c "$config" -o "$work/rerun" "${good[@]}"
[ "$rc" = 0 ] || { echo "rerun: exit $rc"; cat "$work/rerun.txt"; ok=0; }
same rerun "$work/rerun" "$work/ref" || ok=0
run rerun-again -S "$both" -c "$config" -o "$work/rerun" "${good[@]}"
[ "$rc" = 0 ] || { echo "rerun: a third run exits $rc"; cat "$work/rerun-again.txt"; ok=0; }
grep -q "skipped" "$work/rerun-again.txt" || { echo "rerun: a complete folder was clipped again"; ok=0; }
same rerun-again "$work/rerun" "$work/ref" || ok=0
verdict rerun "$t" "$ok"

# config: the same folder with secondsBefore changed; a one-machine rerun likewise.
t=$(date +%s); ok=1
cp -a "$work/ref" "$work/ref-longer"
single "$work/ref-longer" "$config2" "${good[@]}"
run config -S "$both" -c "$config2" -o "$work/rerun" "${good[@]}"
[ "$rc" = 0 ] || { echo "config: exit $rc"; cat "$work/config.txt"; ok=0; }
same config "$work/rerun" "$work/ref-longer" || ok=0
verdict config "$t" "$ok"

# broken: a recording that clipped well, broken now, rerun into the same folder.
t=$(date +%s); ok=1
flaky=$videos_dir/other/flaky.mp4
cp "${good[0]}" "$flaky"
run broken-first -S "$both" -c "$config" -o "$work/broken" "$flaky"
[ "$rc" = 0 ] || { echo "broken: the good run exits $rc"; ok=0; }
cp "$videos_dir/corrupt.mp4" "$flaky"
run broken -S "$both" -c "$config" -o "$work/broken" "$flaky"
[ "$rc" = 1 ] || { echo "broken: exit $rc, not 1"; ok=0; }
grep -q "^FAILED: $flaky" "$work/broken.txt" || { echo "broken: not listed as FAILED"; cat "$work/broken.txt"; ok=0; }
verdict broken "$t" "$ok"

# transfer: -t, hosts without the videos, the output or the configuration.
t=$(date +%s); ok=1
cp -a "$work/data/." "$work/private/"
private_videos=("${good[@]/#$work\/data/$work/private}")
private_config=$work/private/game.json
before=$(sha1sum < "$private_config")
run transfer -t -S "$both" -c "$private_config" -o "$work/private/transfer" "${private_videos[@]}"
[ "$rc" = 0 ] || { echo "transfer: exit $rc"; cat "$work/transfer.txt"; ok=0; }
[ "$(sha1sum < "$private_config" 2>/dev/null)" = "$before" ] || { echo "transfer: the configuration file was removed or changed"; ok=0; }
same transfer "$work/private/transfer" "$work/ref" || ok=0
run transfer-again -t -S "$both" -c "$private_config" -o "$work/private/transfer" "${private_videos[@]}"
[ "$rc" = 0 ] || { echo "transfer: a rerun exits $rc"; cat "$work/transfer-again.txt"; ok=0; }
same transfer-again "$work/private/transfer" "$work/ref" || ok=0
verdict transfer "$t" "$ok"

# timeline: --timeline csv, edl and mlt passed through, shared and -t: one
# timeline.csv and the EDLs as a one-machine run's, an MLT project per recording.
t=$(date +%s); ok=1
timelines=(--timeline csv --timeline edl --timeline mlt)
single "$work/ref-timeline" "$config" "${good[@]}" "${timelines[@]}"
for mode in shared transfer; do
  flag=(); [ $mode = shared ] || flag=(-t)
  run "timeline-$mode" "${flag[@]}" -S "$both" -c "$config" -o "$work/timeline-$mode" "${good[@]}" -- "${timelines[@]}"
  [ "$rc" = 0 ] || { echo "timeline ($mode): exit $rc"; cat "$work/timeline-$mode.txt"; ok=0; }
  diff "$work/ref-timeline/timeline.csv" "$work/timeline-$mode/timeline.csv" || { echo "timeline ($mode): timeline.csv differs"; ok=0; }
  for edl in "$work/ref-timeline"/*.edl; do
    diff "$edl" "$work/timeline-$mode/$(basename "$edl")" > /dev/null || { echo "timeline ($mode): $(basename "$edl") differs"; ok=0; }
  done
  for video in "${good[@]}"; do
    grep -qF "<property name=\"resource\">$video</property>" "$work/timeline-$mode/timeline-$(basename "$video").mlt" 2>/dev/null \
      || { echo "timeline ($mode): no timeline-$(basename "$video").mlt naming $video"; ok=0; }
  done
  same "timeline ($mode)" "$work/timeline-$mode" "$work/ref-timeline" || ok=0
done
verdict timeline "$t" "$ok"

# same-name: one recording in each of two folders under the same name, named
# as a one-machine run names them ("match (2)-…"), exit 0.
t=$(date +%s); ok=1
mkdir -p "$videos_dir/a" "$videos_dir/b"
cp "${good[0]}" "$videos_dir/a/match.mp4"; cp "${good[1]}" "$videos_dir/b/match.mp4"
single "$work/ref-same-name" "$config" "$videos_dir/a/match.mp4" "$videos_dir/b/match.mp4"
for mode in shared transfer; do
  flag=(); [ $mode = shared ] || flag=(-t)
  run "same-name-$mode" "${flag[@]}" -S "$both" -c "$config" -o "$work/same-name-$mode" "$videos_dir/a/match.mp4" "$videos_dir/b/match.mp4"
  [ "$rc" = 0 ] || { echo "same-name ($mode): exit $rc"; cat "$work/same-name-$mode.txt"; ok=0; }
  same "same-name ($mode)" "$work/same-name-$mode" "$work/ref-same-name" || ok=0
done
verdict same-name "$t" "$ok"

# image: -t with QUILLDRAKE_IMAGE (only with ROOT): each host's `docker` is
# fake-docker running the tool inside the root made from the Dockerfile, which
# sees only the job's folder mounted there.
if [ -n "$image_root" ]; then
  t=$(date +%s); ok=1
  mkdir -p "$work/fake" "$work/calls"
  cat > "$work/fake/docker" <<SH
#!/bin/sh
FAKE_DOCKER_CALLS=$work/calls FAKE_DOCKER_ROOT=$image_root FAKE_DOCKER_IMAGE=quilldrake-clips:test exec $here/fake-docker "\$@"
SH
  chmod 755 "$work/fake/docker"
  QUILLDRAKE_IMAGE=quilldrake-clips:test QUILLDRAKE_DOCKER=$work/fake/docker \
    run image -t -S "$both" -c "$private_config" -o "$work/private/image" "${private_videos[@]}"
  [ "$rc" = 0 ] || { echo "image: exit $rc"; cat "$work/image.txt"; ok=0; }
  same image "$work/private/image" "$work/ref" || ok=0
  # Each job: its folder on the host mounted and worked in, the copies named relative to it.
  jobs=0 gathers=0
  for call in "$work/calls"/call-*; do
    mapfile -d '' -t a < "$call"
    if [ "${a[6]:-}" = quilldrake-clips:test ] && [ "${a[7]}" = gather ]; then
      [ "${a[*]:0:6}" = "run --rm --user $(id -u):$(id -g) -v $work/private/image:$work/private/image" ] || { echo "image: gather called as ${a[*]}"; ok=0; }
      gathers=$((gathers + 1))
      continue
    fi
    jobs=$((jobs + 1))
    [ "${a[*]:0:5}" = "run --rm --user 0:0 -v" ] && [ "${a[5]}" = "${a[7]}:${a[7]}" ] && [ "${a[6]}" = -w ] \
      && [[ ${a[7]} != "$work"/* ]] && [ "${a[*]:8:4}" = "quilldrake-clips:test --config ./game.json --output" ] \
      && [[ ${a[12]} == part-* && ${a[13]} == rec-*.mp4 && ${#a[@]} == 14 ]] || { echo "image: a job called docker as ${a[*]}"; ok=0; }
  done
  [ "$jobs" = "$count" ] && [ "$gathers" = "$count" ] || { echo "image: $jobs job calls and $gathers gather calls for $count recordings"; ok=0; }
  verdict image "$t" "$ok"
fi

echo "${#results[@]} cases, $(printf '%s\n' "${results[@]}" | grep -c FAILED || true) failed"
exit $fail
