#!/usr/bin/env bash
# The Windows build from nothing, in one command:
#  - prepares the machine (tools/setup-windows.sh: cross compiler, wine, static libraries and wxMSW,
#    cached, so a second run only checks);
#  - cross-builds rv2k.exe (console and dialog) and runs every test under wine through ctest, the
#    dialog's tests on an X display;
#  - starts the dialog under wine and keeps a picture of it (build/windows/dialog-wine.png);
#  - exports and imports the sample game with rv2k.exe under wine and with the Linux build, and
#    compares the results byte for byte;
#  - packs build/windows/rv2k-windows-x64.zip.
# Uses DISPLAY when set, otherwise starts an Xvfb of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
jobs=$(nproc 2>/dev/null || echo 2)

prefixes=$(bash tools/setup-windows.sh)
RV2K_WINDOWS_PREFIX=$(sed -n 1p <<<"$prefixes")
RV2K_WINDOWS_WX_PREFIX=$(sed -n 2p <<<"$prefixes")
export RV2K_WINDOWS_PREFIX RV2K_WINDOWS_WX_PREFIX
echo "windows: setup took $((SECONDS - start)) s" >&2

xvfb_pid=""
cleanup() {
  # wine's server outlives the programs: stop the one of this build's prefix.
  bash tools/wine-stop.sh "$PWD/build/windows/wineprefix"
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
source tools/xvfb.sh
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb 1920x1080x24 || { echo "windows: Xvfb did not start" >&2; exit 1; }
fi

echo "== Windows build"
# Configured afresh: the libraries' prefixes change when their versions or recipes do, and what the
# last configuration found in them must not outlive them (the compiled objects stay where unchanged).
cmake --preset windows --fresh >/dev/null
cmake --build --preset windows -j "$jobs"

echo "== Windows tests under wine"
# A test that fails is run once more: wine now and then fails to start a program at all (no output,
# a few hundredths of a second), as when it meets a wine server that is just shutting down. A test
# that fails twice fails the run. (Keeping one server up for the whole run does not do: the wine
# services it keeps alive hold each test's output open until ctest gives up on it.)
ctest --preset windows -j "$jobs" --repeat until-pass:2

echo "== the dialog under wine"
bash tools/windows-dialog.sh build/windows

echo "== export and import under wine against the Linux build"
if [ ! -x build/release/src/cli/rv2k ] || [ ! -x build/release/tools/make_sample_game ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target rv2k make_sample_game
fi
bash tools/windows-e2e.sh build/release build/windows

echo "== package"
bash tools/package-windows.sh build/windows
echo "windows: whole run took $((SECONDS - start)) s" >&2
