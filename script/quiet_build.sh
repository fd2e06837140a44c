# Sourced by the scripts that build what they run: quiet_build LOG MESSAGE
# COMMAND... runs COMMAND (a build) with all its output in LOG; when it
# fails, shows LOG and then MESSAGE (if any) on stderr. Its exit code is
# COMMAND's.
quiet_build() {
  local log=$1 message=$2 status=0
  shift 2
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    if [ -n "$message" ]; then echo "$message" >&2; fi
  fi
  return "$status"
}
