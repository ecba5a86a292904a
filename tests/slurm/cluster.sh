#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, for the tests: munged, slurmctld
# and slurmd on localhost, with every file (munge key and socket, slurm.conf,
# state, spool, logs, pid files) in one scratch directory and nothing
# written outside it. Clients find it through SLURM_CONF=DIR/etc/slurm.conf
# (source DIR/env).
#
#   cluster.sh start DIR   start the daemons, wait until the node is idle;
#                          exit 77 with the reason when this machine cannot
#                          run them (Slurm or munge missing, not root, a
#                          daemon that will not start)
#   cluster.sh stop DIR    stop every daemon started in DIR, remove DIR
#
# The partition "test" (the default) has a time limit of 2 minutes. Every
# daemon's start and stop is printed.
set -uo pipefail
if (($# != 2)) || [[ $1 != start && $1 != stop ]]; then
  sed -n '2,15p' "$0" >&2
  exit 2
fi
action=$1 dir=$2
# The reason is also left in DIR/skipped, for the tests that need the cluster.
skip() {
  echo "SKIPPED: $*"
  mkdir -p -- "$dir" && printf '%s\n' "$*" > "$dir/skipped"
  exit 77
}

# Pids of the daemons, in the order they are stopped.
daemons=(slurmd slurmctld munged)
pidfile() {
  case $1 in
    munged) echo "$dir/munge/munged.pid" ;;
    *) echo "$dir/run/$1.pid" ;;
  esac
}

stop_all() {
  local d pid i
  for d in "${daemons[@]}"; do
    pid=$(cat -- "$(pidfile "$d")" 2>/dev/null) || continue
    [[ $pid =~ ^[0-9]+$ ]] || continue
    # Only a process that is still this daemon (the pid may have been reused).
    [[ $(cat "/proc/$pid/comm" 2>/dev/null) == "$d"* ]] || { echo "cluster: $d (pid $pid) had already ended"; continue; }
    kill -TERM "$pid" 2>/dev/null
    for ((i = 0; i < 300; ++i)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null
      echo "cluster: stopped $d (pid $pid) with SIGKILL"
    else
      echo "cluster: stopped $d (pid $pid)"
    fi
  done
  # Job steps that outlived slurmd (slurmstepd of this cluster's spool).
  for pid in $(pgrep -x slurmstepd 2>/dev/null); do
    if tr '\0' ' ' < "/proc/$pid/environ" 2>/dev/null | grep -qF -- "SLURM_CONF=$dir/etc/slurm.conf"; then
      kill -KILL "$pid" 2>/dev/null && echo "cluster: killed a leftover slurmstepd (pid $pid)"
    fi
  done
}

if [[ $action == stop ]]; then
  [[ -d $dir ]] || { echo "cluster: nothing to stop in $dir"; exit 0; }
  stop_all
  rm -rf -- "$dir"
  echo "cluster: removed $dir"
  exit 0
fi

# --- start ---------------------------------------------------------------
# The daemons live in sbin, which a user's PATH may lack.
export PATH=$PATH:/usr/sbin:/sbin
((EUID == 0)) || skip "the test cluster runs its daemons as root, and this is not root"
for tool in munged mungekey slurmctld slurmd sbatch squeue scontrol sinfo scancel; do
  command -v "$tool" >/dev/null || skip "'$tool' is not installed (tools/install-deps.sh --all installs slurm-wlm and munge)"
done

# A cluster left over from an interrupted run is stopped first.
[[ -d $dir ]] && stop_all
rm -rf -- "$dir"
mkdir -p -- "$dir" || exit 1
dir=$(cd -- "$dir" && pwd)
# munged insists that no directory on the way to its socket is writable by
# others and that everyone may pass through them; its key is private.
chmod 0755 "$dir"
mkdir -p "$dir"/{etc,munge,key,state,spool,run,log}
chmod 0755 "$dir/munge"
chmod 0700 "$dir/key"

free_port() {
  local p
  for ((p = $1; p < $1 + 200; ++p)); do
    ss -Htln "sport = :$p" 2>/dev/null | grep -q . || { echo "$p"; return 0; }
  done
  return 1
}
ctld_port=$(free_port 36817) || skip "no free TCP port for slurmctld"
slurmd_port=$(free_port $((ctld_port + 1))) || skip "no free TCP port for slurmd"
host=$(hostname -s)
cpus=$(nproc)
((cpus > 8)) && cpus=8

mungekey --create --keyfile="$dir/key/munge.key" >/dev/null 2>&1 || skip "mungekey cannot create a key"
chmod 0400 "$dir/key/munge.key"
socket=$dir/munge/munge.socket
if ! munged --key-file="$dir/key/munge.key" --socket="$socket" --pid-file="$dir/munge/munged.pid" \
       --log-file="$dir/log/munged.log" --seed-file="$dir/munge/munged.seed" > "$dir/log/munged.out" 2>&1; then
  cat "$dir/log/munged.out" "$dir/log/munged.log" 2>/dev/null
  stop_all
  skip "munged does not start here"
fi
echo "cluster: started munged (pid $(cat "$dir/munge/munged.pid")), socket $socket"

cat > "$dir/etc/slurm.conf" <<EOF
# One-node test cluster; every path is in $dir.
ClusterName=gaugesimtest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
# No cgroups: processes are tracked through their parents, tasks not bound.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$dir/log/jobcomp.txt
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
# Time from SIGTERM to SIGKILL when a job is cancelled or out of time.
KillWait=30
# Finished jobs stay visible to scontrol for 10 minutes.
MinJobAge=600
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus Boards=1 SocketsPerBoard=1 CoresPerSocket=$cpus ThreadsPerCore=1 RealMemory=1000 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=2 State=UP
EOF
cat > "$dir/etc/cgroup.conf" <<'EOF'
CgroupPlugin=cgroup/v1
CgroupAutomount=no
EOF
export SLURM_CONF=$dir/etc/slurm.conf
printf 'export SLURM_CONF=%q\n' "$SLURM_CONF" > "$dir/env"

start_daemon() {
  local d=$1 i
  shift
  if ! "$d" "$@" > "$dir/log/$d.out" 2>&1; then
    echo "cluster: $d did not start:"
    cat "$dir/log/$d.out" "$dir/log/$d.log" 2>/dev/null | tail -20
    stop_all
    skip "$d does not start here"
  fi
  for ((i = 0; i < 300; ++i)); do
    [[ -s $(pidfile "$d") ]] && break
    sleep 0.1
  done
  echo "cluster: started $d (pid $(cat "$(pidfile "$d")" 2>/dev/null))"
}
start_daemon slurmctld -c -f "$SLURM_CONF"
start_daemon slurmd -f "$SLURM_CONF"

# Up when the node is idle.
for ((i = 0; i < 600; ++i)); do
  state=$(sinfo -h -n "$host" -o '%T' 2>/dev/null)
  [[ $state == idle ]] && break
  sleep 0.1
done
if [[ $state != idle ]]; then
  echo "cluster: the node did not become idle (state '${state:-none}'):"
  tail -20 "$dir/log/slurmctld.log" "$dir/log/slurmd.log" 2>/dev/null
  stop_all
  skip "slurmd does not register its node here"
fi
echo "cluster: node $host idle with $cpus CPUs, partition test; SLURM_CONF=$SLURM_CONF"
