#!/bin/sh
# bench.smoke: the Wine driver's quick pass (one read, one start-up of each
# exe; the driver checks the program's counters on every read), then
# script/bench's table made from what it printed, with the normalizer
# figures of a committed sample, so that the driver's columns and the
# table's reading of them cannot drift apart. A missed target (exit code 3)
# is no failure here: the sample's figures are not this machine's.
#
#   smoke.sh NORMALIZER_JSON EXE ASSET_TABLE DRIVER_COMMAND...
set -u
normalizer=$1 exe=$2 assets=$3
shift 3
# A folder of its own, not one in the build tree.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
"$@" </dev/null >"$work/wine.raw" || status=$?
tr -d '\r' <"$work/wine.raw" >"$work/wine.tsv"
cat "$work/wine.tsv"
if [ "$status" -ne 0 ]; then
  exit 1
fi
status=0
python3 "$(dirname "$0")/bench_table.py" "$normalizer" "$work/wine.tsv" "$exe" "$assets" "smoke" || status=$?
case $status in
  0|3) exit 0 ;;
  *) exit 1 ;;
esac
