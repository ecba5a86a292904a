# shellcheck shell=bash
# Sourced by the scan scripts, which find it in their own directory (with
# symbolic links resolved: the installed bin/gauge-sim-* commands are links
# to the scripts in share/gauge-sim/scan).

# find_program NAME SCRIPTDIR prints the absolute path of the simulation
# program NAME: NAME itself if it holds a slash (a path, relative to the
# current directory); else, for installed scripts (SCRIPTDIR is
# PREFIX/share/gauge-sim/scan), the program of the same installation in
# PREFIX/bin; else NAME on PATH. Fails with a message if there is none.
find_program() {
  local name=$1 here=$2 found=''
  if [[ $name == */* ]]; then
    found=$name
  elif [[ $here == */share/gauge-sim/scan && -x ${here%/share/gauge-sim/scan}/bin/$name ]]; then
    found=${here%/share/gauge-sim/scan}/bin/$name
  else
    found=$(command -v -- "$name") || found=''
  fi
  if [[ -z $found || -d $found || ! -x $found ]]; then
    echo "$(basename -- "$0"): cannot find the program '$name'" >&2
    return 1
  fi
  [[ $found == /* ]] || found=$PWD/$found
  printf '%s\n' "$found"
}

# start_child CMD [ARGS...] starts CMD in the background (with the caller's
# redirections) and sets pid to its process id; wait_child then waits until
# it has ended and sets child_status to its exit status.
#
# The status is not taken from bash's wait on CMD: a trapped signal (the
# stop requests the scripts pass on) arriving as CMD ends can make bash lose
# it (wait then reports -1 or 128 + the signal). A watcher subshell without
# handlers, which ignores the stop signals (CMD gets them back in their
# default state), waits for CMD and writes its status to a file.
start_child() {
  child_files=$(mktemp -d "${TMPDIR:-/tmp}/gauge-sim-child.XXXXXX") || return 1
  (
    trap '' TERM USR1 INT
    (trap - TERM USR1 INT; exec "$@") &
    echo "$!" > "$child_files/pid"
    wait "$!"
    echo "$?" > "$child_files/status"
  ) &
  watcher=$!
  pid=''
  while [[ -z $pid ]] && kill -0 "$watcher" 2>/dev/null; do
    pid=$(cat "$child_files/pid" 2>/dev/null)
    [[ -n $pid ]] || sleep 0.01
  done
  [[ -n $pid ]] || pid=$(cat "$child_files/pid" 2>/dev/null)
}

wait_child() {
  while kill -0 "$watcher" 2>/dev/null; do
    sleep 0.5 &
    wait "$!"
  done
  # shellcheck disable=SC2034 # the callers read it
  child_status=$(cat "$child_files/status" 2>/dev/null) || child_status=''
  if [[ -z $child_status ]]; then
    wait "$watcher"
    child_status=$?
  fi
  rm -rf -- "$child_files"
}
