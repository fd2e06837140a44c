#!/bin/sh
# The heap tier's check itself (cmake/wine-sandbox --heap): a run in which a
# program misuses its heap fails, with Wine's words for the misuse on its
# stderr, and the process and exe it came from, also when the misuse is in a
# child whose output goes to a file; a clean run passes, and its own stderr
# lines get through the filter. The same overrun without --heap passes: it
# is the check that fails the run. An overrun in a process whose exe lies in
# C:\windows, as Wine's own do, is named but does not fail the run.
#
#   heap_check_test.sh SANDBOX TEMPLATE PROBE
set -u
sandbox=$1 template=$2 probe=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS WORDS [--plain|--as-wines] MODE...: the run's exit code is 0
# (STATUS ok) or not (failed), and its output holds WORDS. --as-wines runs
# the probe from the prefix's C:\windows\system32, so that its child is
# taken for one of Wine's own processes.
expect() {
  want=$1 words=$2
  shift 2
  heap=--heap
  if [ "$1" = --plain ]; then heap=""; shift; fi
  if [ "$1" = --as-wines ]; then
    shift
    output=$("$sandbox" --heap "$template" sh -c 'cp "$0" "$WINEPREFIX/drive_c/windows/system32/" &&
      wine "C:\\windows\\system32\\heap_probe.exe" "$@"' "$probe" "$@" </dev/null 2>&1)
  else
    output=$("$sandbox" $heap "$template" wine "$probe" "$@" </dev/null 2>&1)
  fi
  status=$?
  case $want in
    ok) [ "$status" -eq 0 ] || fail "$heap $*: exit code $status, expected 0" ;;
    failed) [ "$status" -ne 0 ] || fail "$heap $*: exit code 0, expected a failure" ;;
  esac
  case $output in
    *"$words"*) ;;
    *) fail "$heap $*: no \"$words\" in its output" ;;
  esac
  echo "== $heap $*: exit code $status"
  echo "$output" | tail -n 5
}

# named PATTERN: the last run's output has a line naming where its heap error
# came from, matching PATTERN (grep's basic expression, the whole line).
named() {
  echo "$output" | grep -q -x "wine-sandbox: that heap error came from $1" ||
    fail "no line naming the heap error's process as \"$1\""
}

expect ok "heap_probe: clean" clean
expect failed "invalid block tail" overrun
named "process [0-9a-f]*, heap_probe.exe (started from Unix)"
expect failed "free block overwritten" write-after-free
expect failed "freed block" double-free
# The child's own process, not its parent's.
expect failed "invalid block tail" child overrun
named "process [0-9a-f]*, heap_probe.exe"
expect ok "one of Wine's own: not counted" --as-wines child overrun
named "process [0-9a-f]*, heap_probe.exe, one of Wine's own: not counted"
expect ok "heap_probe: overrun done" --plain overrun

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "heap check: every misuse failed its run"
