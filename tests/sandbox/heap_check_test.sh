#!/bin/sh
# The heap tier's check itself (cmake/wine-sandbox --heap): a run in which a
# program misuses its heap fails, with Wine's words for the misuse on its
# stderr, also when the misuse is in a child whose output goes to a file;
# a clean run passes, and its own stderr lines get through the filter. The
# same overrun without --heap passes: it is the check that fails the run.
#
#   heap_check_test.sh SANDBOX TEMPLATE PROBE
set -u
sandbox=$1 template=$2 probe=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS WORDS [--plain] MODE...: the run's exit code is 0 (STATUS
# ok) or not (failed), and its output holds WORDS.
expect() {
  want=$1 words=$2
  shift 2
  heap=--heap
  if [ "$1" = --plain ]; then heap=""; shift; fi
  output=$("$sandbox" $heap "$template" wine "$probe" "$@" </dev/null 2>&1)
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

expect ok "heap_probe: clean" clean
expect failed "invalid block tail" overrun
expect failed "free block overwritten" write-after-free
expect failed "freed block" double-free
expect failed "invalid block tail" child overrun
expect ok "heap_probe: overrun done" --plain overrun

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "heap check: every misuse failed its run"
