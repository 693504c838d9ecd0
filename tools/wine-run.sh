#!/usr/bin/env bash
# Runs a Windows program under wine for ctest: wine-run.sh WINEPREFIX PROGRAM.exe ARGS...
# The wine prefix is made on first use (under the build folder), with the Chinese fonts the dialog
# asks for ("微软雅黑", "宋体", and the fallback of the system's dialog fonts) mapped to WenQuanYi Micro
# Hei; wine's own messages are silenced and the program's exit code is passed through.
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Several tests may start at once: one of them makes the prefix, the others wait.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1
    reg=$(mktemp --suffix=.reg)
    python3 "$(dirname "$0")/wine-fonts.py" "$reg"
    "$wine" regedit /S "$reg" >/dev/null 2>&1
    rm -f "$reg"
    wineserver -w
  fi
  flock -u 9
fi
exec "$wine" "$@"
