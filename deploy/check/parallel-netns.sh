#!/usr/bin/env bash
# GNU Parallel over SSH for real: two SSH hosts made as network namespaces on
# this machine (Debian's sshd in each, link-local veth addresses of our own,
# everything removed at the end), N generated recordings clipped through
# clips-parallel.sh with both hosts and with one, compared with a one-machine
# run of quilldrake-clips; one corrupt recording must fail alone.
#   deploy/check/parallel-netns.sh BIN_DIR [N]     (root; about N x 15 s per run)
# BIN_DIR holds quilldrake-clips, quilldrake-job, ffmpeg and ffprobe.
# Prints the wall times and their ratio. Exits non-zero on any difference.
set -euo pipefail
bin=$(realpath "${1:?usage: parallel-netns.sh BIN_DIR [N]}")
count=${2:-8}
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

# Keys and one sshd per namespace, reachable only from this machine.
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
mkdir -p /run/sshd "$work/ssh"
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
  ip netns exec "$h" /usr/sbin/sshd -D -e -f "$work/sshd-$h.conf" 2> "$work/sshd-$h.log" &
  sshd_pids+=($!)
done
ssh_cmd="ssh -i $work/client_key -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o BatchMode=yes -o ConnectTimeout=5"
for h in "${hosts[@]}"; do
  for _ in $(seq 50); do $ssh_cmd "root@${addr[$h]}" true 2>/dev/null && break; sleep 0.1; done
  $ssh_cmd "root@${addr[$h]}" true
done

# Recordings: the demo recording with its notices shifted per copy, and one corrupt.
mkdir -p "$work/videos"
"$root/demo/make-video" "$work/videos/base.mp4"
videos=()
for ((i = 1; i < count; i++)); do
  ffmpeg -hide_banner -loglevel error -ss "$((i % 5))" -i "$work/videos/base.mp4" -c copy "$work/videos/rec-$i.mp4"
  videos+=("$work/videos/rec-$i.mp4")
done
head -c 20000 "$work/videos/base.mp4" > "$work/videos/corrupt.mp4"
videos+=("$work/videos/corrupt.mp4")
config=$root/default-configs/demo-arena.json

export QUILLDRAKE_CLIPS=$bin/quilldrake-clips PARALLEL_SSH=$ssh_cmd
one=$work/one; two=$work/two; single=$work/single
mkdir -p "$one" "$two" "$single"
t0=$(date +%s.%N)
"$bin/quilldrake-clips" --config "$config" --output "$single" "${videos[@]}" > "$work/single.txt" || true
t1=$(date +%s.%N)
"$root/deploy/parallel/clips-parallel.sh" -S "1/root@${addr[qdh1]}" -c "$config" -o "$one" "${videos[@]}" > "$work/one.txt" || true
t2=$(date +%s.%N)
"$root/deploy/parallel/clips-parallel.sh" -S "1/root@${addr[qdh1]},1/root@${addr[qdh2]}" -c "$config" -o "$two" "${videos[@]}" > "$work/two.txt" || true
t3=$(date +%s.%N)

fail=0
for out in "$one" "$two"; do
  if ! diff <(cd "$single" && ls *.mp4) <(cd "$out" && ls *.mp4) > /dev/null; then echo "different clip files in $out"; fail=1; fi
  if ! diff <(python3 -m json.tool "$single/clips.json") <(python3 -m json.tool "$out/clips.json") > /dev/null; then echo "different clips.json in $out"; fail=1; fi
  for f in "$single"/*.mp4; do
    a=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
    b=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out/$(basename "$f")")
    [ "$a" = "$b" ] || { echo "duration of $(basename "$f") differs: $a vs $b"; fail=1; }
  done
done
grep -q "corrupt.mp4" "$work/two.txt" || { echo "the corrupt recording was not reported"; fail=1; }
grep -q "corrupt.mp4: FAILED" "$work/single.txt" || { echo "the one-machine run did not name the corrupt recording"; fail=1; }
echo "clips: $(ls "$single"/*.mp4 | wc -l) files from $count recordings (one corrupt)"
python3 - "$t0" "$t1" "$t2" "$t3" <<'PY'
import sys
t0, t1, t2, t3 = map(float, sys.argv[1:])
print(f"one machine (quilldrake-clips alone): {t1 - t0:.1f} s; Parallel, 1 host: {t2 - t1:.1f} s; Parallel, 2 hosts: {t3 - t2:.1f} s;"
      f" 2 hosts / 1 host = {(t3 - t2) / (t2 - t1):.3f}")
PY
exit $fail
