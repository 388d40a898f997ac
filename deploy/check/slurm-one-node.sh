#!/usr/bin/env bash
# Slurm for real: a throw-away one-node Slurm (Debian's slurmctld and slurmd,
# started here with a configuration of their own on loopback ports, stopped at
# the end) runs clips-array.sbatch over four generated recordings (one corrupt)
# and clips-gather.sbatch after it:
#   status       only the corrupt recording's task fails; the gather job exits
#                non-zero naming it; the other clips equal a one-machine run's
#   resubmitted  the corrupt recording replaced by a good one, tasks 0 and 3
#                resubmitted (0 had written its clips) and gathered again: exit
#                0, clip files, durations and clips.json equal a one-machine run
#   deploy/check/slurm-one-node.sh BIN_DIR      (root; about 3 minutes on 2 cores)
set -euo pipefail
bin=$(realpath "${1:?usage: slurm-one-node.sh BIN_DIR}")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d /tmp/quill-slurm-XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
node=$(hostname -s)
mkdir -p "$work/state" "$work/spool"
cat > "$work/slurm.conf" <<CONF
ClusterName=quilltest
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/none
CredType=cred/none
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=quill Nodes=$node Default=YES MaxTime=30 State=UP
CONF
export SLURM_CONF=$work/slurm.conf
/usr/sbin/slurmctld -D -i > "$work/slurmctld.out" 2>&1 &
pids+=($!)
/usr/sbin/slurmd -D > "$work/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ "$(sinfo -h -o %T 2>/dev/null)" = idle ] && break; sleep 0.2; done
[ "$(sinfo -h -o %T)" = idle ] || { echo "the Slurm node did not come up"; tail -5 "$work"/slurm*.log; exit 1; }

mkdir -p "$work/videos" "$work/shared" "$work/single"
"$root/demo/make-video" "$work/videos/base.mp4"
for i in 1 2 3; do ffmpeg -hide_banner -loglevel error -ss "$i" -i "$work/videos/base.mp4" -c copy "$work/videos/rec-$i.mp4"; done
head -c 20000 "$work/videos/base.mp4" > "$work/videos/corrupt.mp4"
printf "%s\n" "$work"/videos/rec-1.mp4 "$work"/videos/rec-2.mp4 "$work"/videos/rec-3.mp4 "$work/videos/corrupt.mp4" > "$work/videos.txt"
config=$root/default-configs/demo-arena.json
export QUILLDRAKE_CLIPS=$bin/quilldrake-clips

cd "$work"
fail=0
same() { # CASE OUT REF: clip files, durations and clips.json equal
  local name=$1 out=$2 ref=$3 ok=1
  diff <(cd "$ref" && ls *.mp4) <(cd "$out" && ls *.mp4) > /dev/null || { echo "$name: different clip files"; ok=0; }
  diff <(python3 -m json.tool "$ref/clips.json") <(python3 -m json.tool "$out/clips.json") > /dev/null || { echo "$name: different clips.json"; ok=0; }
  for f in "$ref"/*.mp4; do
    local a b
    a=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
    b=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out/$(basename "$f")" 2>/dev/null || echo missing)
    [ "$a" = "$b" ] || { echo "$name: duration of $(basename "$f") differs: $a vs $b"; ok=0; }
  done
  ((ok))
}
idle() { for _ in $(seq 600); do [ -z "$(squeue -h)" ] && return; sleep 0.5; done; echo "jobs never ended"; squeue; }

# status: the array, then the gather job (sbatch --wait exits with its exit code).
t=$(date +%s); ok=1
array=$(sbatch --parsable --cpus-per-task=1 --array=0-3 "$root/deploy/slurm/clips-array.sbatch" "$work/videos.txt" "$config" "$work/shared")
rc=0; gather=$(sbatch --parsable --dependency=afterany:"$array" --wait "$root/deploy/slurm/clips-gather.sbatch" "$work/shared" "$work/videos.txt") || rc=$?
idle
"$bin/quilldrake-clips" --config "$config" --output "$work/single" "$work"/videos/rec-{1,2,3}.mp4 > "$work/single.txt" || true
[ "$rc" != 0 ] || { echo "status: the gather job exited 0 with a failed task"; ok=0; }
grep -q "^FAILED: $work/videos/corrupt.mp4" "quilldrake-gather-$gather.log" || { echo "status: the gather job did not name the corrupt recording"; cat "quilldrake-gather-$gather.log"; ok=0; }
grep -q "corrupt.mp4: FAILED" "quilldrake-clips-${array}_3.log" || { echo "status: task 3 did not report the corrupt recording"; ok=0; }
for t_ in 0 1 2; do ! grep -q "FAILED" "quilldrake-clips-${array}_$t_.log" || { echo "status: task $t_ failed"; ok=0; }; done
same status "$work/shared" "$work/single" || ok=0
echo "status: $( ((ok)) && echo passed || echo FAILED) ($(( $(date +%s) - t )) s)"; ((ok)) || fail=1

# resubmitted: the recording mended, tasks 0 and 3 again, then the gather job.
t=$(date +%s); ok=1
ffmpeg -hide_banner -loglevel error -y -ss 4 -i "$work/videos/base.mp4" -c copy "$work/videos/corrupt.mp4"
again=$(sbatch --parsable --cpus-per-task=1 --array=0,3 "$root/deploy/slurm/clips-array.sbatch" "$work/videos.txt" "$config" "$work/shared")
rc=0; gather=$(sbatch --parsable --dependency=afterany:"$again" --wait "$root/deploy/slurm/clips-gather.sbatch" "$work/shared" "$work/videos.txt") || rc=$?
idle
mkdir -p "$work/single-all"
"$bin/quilldrake-clips" --config "$config" --output "$work/single-all" $(cat "$work/videos.txt") > "$work/single-all.txt" || true
[ "$rc" = 0 ] || { echo "resubmitted: the gather job exited $rc"; cat "quilldrake-gather-$gather.log"; ok=0; }
same resubmitted "$work/shared" "$work/single-all" || ok=0
echo "resubmitted: $( ((ok)) && echo passed || echo FAILED) ($(( $(date +%s) - t )) s)"; ((ok)) || fail=1
exit $fail
