# Sourced where a headless display is needed (script/run, and
# cmake/wine-sandbox for every test): start_xvfb starts an Xvfb of the
# caller's own and exports DISPLAY; stop_xvfb ends it again. Xvfb picks a
# free display itself (-displayfd), so runs started at the same moment never
# end up on one server.
xvfb_pid=""
xvfb_fifo=""

# start_xvfb WHO [FOLDER]: WHO names the caller in the message when no
# display comes within 20 s. With FOLDER, the pipe through which Xvfb names
# its display lies there, and its "PID START" (start: /proc's clock ticks
# since boot, so that a pid given to another process since is not taken for
# it) is written to FOLDER/.xvfb-pid as soon as it is known, for whoever
# clears FOLDER after a caller killed outright.
start_xvfb() {
  local who=$1 folder=${2:-} number="" stat
  if [ -n "$folder" ]; then xvfb_fifo=$folder/.xvfb-display; else xvfb_fifo=$(mktemp -u); fi
  mkfifo "$xvfb_fifo" || return 1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$xvfb_fifo" </dev/null >/dev/null 2>&1 &
  xvfb_pid=$!
  if [ -n "$folder" ]; then
    stat=$(cat "/proc/$xvfb_pid/stat" 2>/dev/null) && set -- ${stat##*) } &&
      echo "$xvfb_pid ${20}" >"$folder/.xvfb-pid"
  fi
  # Ends with the number, or at Xvfb's end (the pipe closes), or after 20 s.
  read -r -t 20 number <"$xvfb_fifo" || true
  rm -f "$xvfb_fifo"
  xvfb_fifo=""
  if [ -z "$number" ]; then
    echo "$who: Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
  if [ -n "$xvfb_fifo" ]; then rm -f "$xvfb_fifo"; xvfb_fifo=""; fi
}
