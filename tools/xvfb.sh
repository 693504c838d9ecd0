# The virtual X display of the scripts that show windows (tools/test.sh, windows.sh,
# windows-dialog.sh, screenshot.sh). Sourced; defines start_xvfb.

# start_xvfb SIZE: starts an Xvfb screen of SIZE (WIDTHxHEIGHTxDEPTH) on a free display number and
# exports DISPLAY for it; its process id is left in xvfb_pid for the caller to end. Returns 1 when
# the display is not ready within 20 s.
start_xvfb() {
  local size=$1 fifo number=""
  # Xvfb picks the number and writes it to the pipe once it is ready.
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 5 -screen 0 "$size" -nolisten tcp 5>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 20 number <"$fifo" || true
  rm -f "$fifo"
  [ -n "$number" ] || return 1
  export DISPLAY=":$number"
}
