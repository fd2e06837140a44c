#!/bin/sh
# A run killed as ctest's time limit kills one (SIGKILL to the whole process
# tree at once, nothing of it gets to clean up) in the middle of an
# end-to-end group, with its simulated printer registered, takes nothing
# with it that could fail a later run: the next run's prefix shows no printer,
# and once that run has started, the killed run's copy of the template is
# gone, with its Wine server, every Wine process of it and its Xvfb.
#
# A process is known by its pid and its start time together: many runs side
# by side go through the pids fast (32,768 of them), so a pid alone may
# have been given to another process, another run's Xvfb among them, by the
# time it is looked at. One that has ended but not yet been reaped (a
# zombie: here init reaps orphans every two seconds or so) runs no more.
#
#   killed_run_test.sh SANDBOX TEMPLATE GROUP EXE SIM REPORTS CAPTURE
#
# GROUP is an end-to-end group's program (tests/e2e), recovery's.
set -u
sandbox=$1 template=$2 group=$3 exe=$4 sim=$5 reports=$6 capture=$7
# The killed run's output, in a folder of this run's own; its work folder is
# in its scratch folder, which goes with its copy.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pool=$(dirname "$template")/pool
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The process and all its descendants, children first, as ctest kills them
# at its time limit.
tree() {
  for child in $(pgrep -P "$1"); do tree "$child"; done
  echo "$1"
}

# start PID: when it started (/proc's clock ticks since boot); state PID: R,
# S, Z...
start() { stat=$(cat "/proc/$1/stat" 2>/dev/null) && set -- ${stat##*) } && echo "${20}"; }
state() { stat=$(cat "/proc/$1/stat" 2>/dev/null) && set -- ${stat##*) } && echo "$1"; }
# runs "PID START": that process, and it has not ended.
runs() {
  [ "$(start "${1%% *}")" = "${1#* }" ] && [ "$(state "${1%% *}")" != Z ]
}

"$sandbox" "$template" wine "$group" "$exe" "$sim" "$reports" @TEST_TMPDIR@/work </dev/null \
  >"$out/killed-run.txt" 2>&1 &
victim=$!
owner="$victim $(start "$victim")"
# The processes of a prefix: Wine's carry WINEPREFIX in their environment
# (it starts Windows processes detached, not as children of their parent).
in_prefix() {
  grep -l -s -z -x "WINEPREFIX=$1" /proc/[0-9]*/environ | cut -d/ -f3
}
# Killed once its first simulated printer is up: a registry entry of its
# prefix, and a Wine process more.
copy=""
simulator=""
for _ in $(seq 300); do
  if [ -z "$copy" ]; then
    copy=$(grep -l -s -x "$owner" "$pool"/*/.sandbox-owner | head -n 1)
    copy=${copy%/.sandbox-owner}
  fi
  if [ -n "$copy" ]; then
    for pid in $(in_prefix "$copy"); do
      case $(tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | head -n 1) in *printer-sim.exe) simulator=$pid ;; esac
    done
  fi
  [ -n "$simulator" ] && break
  sleep 0.1
done
[ -n "$copy" ] || fail "no copy of the template owned by the run"
[ -n "$simulator" ] || fail "the group started no simulator within 30 s"
xvfb=$(cat "$copy/.xvfb-pid" 2>/dev/null)
[ -n "$xvfb" ] || fail "the run's Xvfb is not known"
sleep 1
kill -9 $(tree "$victim") 2>/dev/null
wait "$victim" 2>/dev/null
sleep 1
echo "killed the run; its copy $copy and $(in_prefix "$copy" | wc -l) processes of it were left"

# The next run: its own prefix, no printer from the killed one, as the
# tool's listing says (its stdout; the run's stderr is shown if it does not).
listed=$("$sandbox" "$template" wine "$capture" --list 2>"$out/listing-stderr.txt")
code=$?
listed=$(echo "$listed" | tr -d '\r')
case $listed in
  "No USB printer interface found"*) ;;
  *) fail "the next run's prefix shows a printer (exit code $code): $listed"
     echo "its stderr:"; cat "$out/listing-stderr.txt" ;;
esac

# Its start removed the killed copy and ended what ran in it.
[ -n "$copy" ] && [ -e "$copy" ] && fail "the killed run's copy is still there: $copy"
[ -n "$xvfb" ] && runs "$xvfb" && fail "the killed run's Xvfb (pid and start $xvfb) still runs"
for pid in $(in_prefix "$copy"); do
  fail "process $pid of the killed run still runs: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
done
[ "$failures" -eq 0 ] && echo "killed run: nothing left behind"
exit $((failures != 0))
