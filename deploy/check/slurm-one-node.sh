#!/usr/bin/env bash
# Slurm for real: a throw-away one-node Slurm (Debian's slurmctld and slurmd,
# started here with a configuration of their own on loopback ports, stopped at
# the end) runs clips-array.sbatch over four generated recordings (one corrupt)
# and clips-gather.sbatch after it; the gathered clips must equal a
# one-machine run, and only the corrupt recording's task may fail.
#   deploy/check/slurm-one-node.sh BIN_DIR      (root; a few minutes)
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
array=$(sbatch --parsable --cpus-per-task=1 --array=0-3 "$root/deploy/slurm/clips-array.sbatch" "$work/videos.txt" "$config" "$work/shared")
gather=$(sbatch --parsable --dependency=afterany:"$array" --wait "$root/deploy/slurm/clips-gather.sbatch" "$work/shared" "$work/videos.txt") || true
for _ in $(seq 600); do [ -z "$(squeue -h)" ] && break; sleep 0.5; done
"$bin/quilldrake-clips" --config "$config" --output "$work/single" $(cat "$work/videos.txt") > "$work/single.txt" || true

fail=0
diff <(cd "$work/single" && ls *.mp4) <(cd "$work/shared" && ls *.mp4) || { echo "different clip files"; fail=1; }
diff <(python3 -m json.tool "$work/single/clips.json") <(python3 -m json.tool "$work/shared/clips.json") || { echo "different clips.json"; fail=1; }
# Task 3 (the corrupt recording) alone failed: its log names it, the others' logs end clean.
grep -q "corrupt.mp4: FAILED" "quilldrake-clips-${array}_3.log" || { echo "task 3 did not report the corrupt recording"; fail=1; }
for t in 0 1 2; do grep -q "FAILED" "quilldrake-clips-${array}_$t.log" && { echo "task $t failed"; fail=1; }; done
grep -q "^gathered" "quilldrake-gather-$gather.log" || { echo "the gather job did not run"; cat quilldrake-gather-*.log; fail=1; }
echo "slurm: array $array (4 tasks) and gather $gather: $(ls "$work/shared"/*.mp4 | wc -l) clip files, same as one machine: $([ $fail = 0 ] && echo yes || echo no)"
exit $fail
