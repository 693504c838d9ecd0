#!/usr/bin/env bash
# Stops the wine server of a wine prefix and removes the folder wine keeps for that prefix under
# /tmp: wine-stop.sh WINEPREFIX. Harmless when nothing runs or the prefix is gone.
prefix=$1
[ -d "$prefix" ] || exit 0
WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1 || true
server=$(printf 'server-%x-%x' "0x$(stat -c %D "$prefix")" "$(stat -c %i "$prefix")") || exit 0
for d in /tmp/wine-*/"$server" "/tmp/.wine-$(id -u)/$server"; do
  [ -d "$d" ] || continue
  rm -rf "$d"
  rmdir "$(dirname "$d")" 2>/dev/null || true
done
exit 0
