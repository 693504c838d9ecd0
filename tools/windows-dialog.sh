#!/usr/bin/env bash
# Starts the Windows build's dialog (rv2k.exe without arguments) under wine on an X display, checks
# that a window of the dialog's size appears and shows something, and keeps a picture of it:
#   windows-dialog.sh WINDOWS_BUILD_DIR  -> WINDOWS_BUILD_DIR/dialog-wine.png
# Uses DISPLAY when set, otherwise starts an Xvfb of its own.
set -euo pipefail
build=$(cd "$1" && pwd)
tools=$(cd "$(dirname "$0")" && pwd)
exe=$build/src/cli/rv2k.exe
shot=$build/dialog-wine.png
[ -f "$exe" ] || { echo "windows-dialog: no $exe" >&2; exit 1; }
export WINEPREFIX=$build/wineprefix
scratch=$(mktemp -d)
xvfb_pid=""
wine_pid=""
cleanup() {
  [ -n "$wine_pid" ] && kill "$wine_pid" 2>/dev/null || true
  bash "$tools/wine-stop.sh" "$WINEPREFIX"
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

source "$tools/xvfb.sh"
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb 1920x1080x24 || { echo "windows-dialog: Xvfb did not start" >&2; exit 1; }
fi

# The dialog's window, found by its title: "ID WIDTH HEIGHT X Y".
title="TAMRIN头像编辑器"
dialog_window() {
  xwininfo -root -children 2>/dev/null | grep -F "\"$title\"" | head -n1 |
    awk '{ for (i = 2; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+[+-][0-9]+[+-][0-9]+$/) {
             split($i, g, /[x+]/); print $1, g[1], g[2], g[3], g[4]; exit } }' || true
}

RV2K_DRIVE_D=$scratch/D "$tools/wine-run.sh" "$WINEPREFIX" "$exe" >"$scratch/out.txt" 2>&1 &
wine_pid=$!
# The window is made hidden at a default size and then given the dialog's: wait until it shows and
# its place and size have stayed the same for a moment.
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
window=""
last=""
same=0
for _ in $(seq 1 120); do
  window=$(dialog_window)
  if [ -n "$window" ] && ! viewable "${window%% *}"; then window=""; fi
  if [ -n "$window" ]; then
    if [ "$window" = "$last" ]; then same=$((same + 1)); else same=0; fi
    last=$window
    [ "$same" -ge 3 ] && break
  fi
  if ! kill -0 "$wine_pid" 2>/dev/null; then
    echo "windows-dialog: rv2k.exe ended before its window showed:" >&2
    cat "$scratch/out.txt" >&2
    exit 1
  fi
  sleep 0.5
done
[ -n "$window" ] || { echo "windows-dialog: no window titled $title within 60 s" >&2; exit 1; }
sleep 1  # let it finish drawing
window=$(dialog_window)
read -r id width height x y <<<"$window"
xwd -root -silent >"$scratch/screen.xwd"
colours=$(python3 "$tools/xwd_to_png.py" "$scratch/screen.xwd" "$shot" "$x" "$y" "$width" "$height")
echo "windows-dialog: window $id ${width}x${height} at $x,$y, $colours colours; picture: $shot"
# On a screen this wide the dialog opens with the texture browser beside its controls: about 900
# pixels of controls (492 dialog units of a 9-point font at 96 dpi) and 700 of browser, about 700
# pixels tall, all within the screen.
status=0
if [ "$width" -lt 1300 ] || [ "$width" -gt 1920 ] || [ "$height" -lt 500 ] || [ "$height" -gt 1080 ]; then
  echo "windows-dialog: the window is ${width}x${height}, not the dialog's size" >&2
  status=1
fi
if [ "$colours" -lt 8 ]; then
  echo "windows-dialog: the window shows almost nothing ($colours colours)" >&2
  status=1
fi
exit "$status"
