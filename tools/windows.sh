#!/usr/bin/env bash
# The Windows build (console and dialog) from nothing: prepares the machine (tools/setup-windows.sh, cached),
# configures, builds and runs the tests under wine with the 'windows' presets.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
prefixes=$(bash tools/setup-windows.sh)
RV2K_WINDOWS_PREFIX=$(sed -n 1p <<<"$prefixes")
RV2K_WINDOWS_WX_PREFIX=$(sed -n 2p <<<"$prefixes")
export RV2K_WINDOWS_PREFIX RV2K_WINDOWS_WX_PREFIX
echo "windows: setup took $((SECONDS - start)) s" >&2
cmake --preset windows
cmake --build --preset windows
status=0
ctest --preset windows -j"$(nproc)" || status=$?
# wine's server outlives the tests: stop the one of this build's prefix.
WINEPREFIX="$PWD/build/windows/wineprefix" wineserver -k 2>/dev/null || true
echo "windows: whole run took $((SECONDS - start)) s" >&2
exit "$status"
