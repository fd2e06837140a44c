#!/bin/sh
# A run killed as ctest's time limit kills one (SIGKILL to the whole process
# tree at once, nothing of it gets to clean up) in the middle of an
# end-to-end group, with its simulated printer registered, takes nothing
# with it that could fail a later run: the next run's prefix shows no printer,
# and once that run has started, the killed run's copy of the template is
# gone, with its Wine server, every Wine process of it and its Xvfb.
#
#   killed_run_test.sh SANDBOX TEMPLATE GROUP EXE SIM REPORTS WORK CAPTURE
#
# GROUP is an end-to-end group's program (tests/e2e), recovery's.
set -u
sandbox=$1 template=$2 group=$3 exe=$4 sim=$5 reports=$6 work=$7 capture=$8
pool=$(dirname "$template")/pool
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The process and all its descendants, children first, as ctest kills them
# at its time limit.
tree() {
  for child in $(pgrep -P "$1"); do tree "$child"; done
  echo "$1"
}

"$sandbox" "$template" wine "$group" "$exe" "$sim" "$reports" "$work" </dev/null >"$work.out" 2>&1 &
victim=$!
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
    copy=$(grep -l -s "^$victim " "$pool"/*/.sandbox-owner | head -n 1)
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
xvfb=$(cat "$copy/.sandbox-xvfb" 2>/dev/null)
sleep 1
kill -9 $(tree "$victim") 2>/dev/null
wait "$victim" 2>/dev/null
sleep 1
echo "killed the run; its copy $copy and $(in_prefix "$copy" | wc -l) processes of it were left"

# The next run: its own prefix, no printer from the killed one.
listed=$("$sandbox" "$template" wine "$capture" --list 2>&1 | tr -d '\r')
case $listed in
  "No USB printer interface found"*) ;;
  *) fail "the next run's prefix shows a printer: $listed" ;;
esac

# Its start removed the killed copy and ended what ran in it.
[ -n "$copy" ] && [ -e "$copy" ] && fail "the killed run's copy is still there: $copy"
[ -n "$xvfb" ] && [ "$(cat /proc/"$xvfb"/comm 2>/dev/null)" = Xvfb ] && fail "the killed run's Xvfb $xvfb still runs"
for pid in $(in_prefix "$copy"); do
  fail "process $pid of the killed run still runs: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
done
[ "$failures" -eq 0 ] && echo "killed run: nothing left behind"
exit $((failures != 0))
