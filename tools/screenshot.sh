#!/usr/bin/env bash
# Takes the README's picture of the dialog, in its window frame: the program on an Xvfb screen of
# its own with a window manager (openbox) to draw the frame, its boxes as a modder's would be after
# a few runs (from a settings file made here).
#   tools/screenshot.sh [BUILD_DIR] [OUT.png]     (defaults: build/release docs/screenshot.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
out=${2:-$root/docs/screenshot.png}
for tool in Xvfb openbox xwininfo xprop xwd python3; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done
scratch=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

source "$root/tools/xvfb.sh"
xvfb_pid=""
start_xvfb 1280x720x24 || { [ -n "$xvfb_pid" ] && kill "$xvfb_pid"; echo "screenshot: Xvfb did not start" >&2; exit 1; }
pids+=("$xvfb_pid")
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

home=/home/modder
mkdir -p "$scratch/config/rv2k" "$scratch/D"
cat >"$scratch/config/rv2k/rv2k.ini" <<INI
GameFolder=$home/Games/TAMRIN
PictureFolder=$home/图片/TAMRIN 贴图
Picture=$home/图片/TAMRIN 贴图/TAMRIN_图片/图片文件_33人物头像/_12.dds
Browser=0
INI
XDG_CONFIG_HOME=$scratch/config RV2K_DRIVE_D=$scratch/D "$build/src/cli/rv2k" >/dev/null 2>&1 &
pids+=($!)

window=""
for _ in $(seq 1 40); do
  window=$(xwininfo -root -tree | awk '/"TAMRIN头像编辑器"/ && !found { print $1; found = 1 }')
  [ -n "$window" ] && break
  sleep 0.25
done
[ -n "$window" ] || { echo "screenshot: the dialog did not show" >&2; exit 1; }
sleep 1.5  # placed, framed and drawn
geometry() { xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
  /^ *Width/ { w = $2 } /^ *Height/ { h = $2 } END { print x, y, w, h }'; }
read -r x y w h < <(geometry)
# The frame around the window: left, right, top, bottom.
read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
xwd -root -silent >"$scratch/screen.xwd"
python3 "$root/tools/xwd_to_png.py" "$scratch/screen.xwd" "$out" "$((x - left))" "$((y - top))" \
  "$((w + left + right))" "$((h + top + bottom))" >/dev/null
echo "screenshot: $out"
