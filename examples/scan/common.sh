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

# wait_child PID waits until the background child PID has ended and sets
# child_status to its exit status. The callers' traps for the stop requests
# they pass on set interrupted=1: such a signal cuts a wait short with
# 128 + its number, and waiting again gives the child's own status (bash
# keeps it, also when the child ended meanwhile, and gives it to every wait
# for that child).
wait_child() {
  local pid=$1
  while true; do
    interrupted=''
    wait "$pid"
    # shellcheck disable=SC2034 # the callers read it
    child_status=$?
    [[ -n $interrupted ]] || return 0
  done
}
