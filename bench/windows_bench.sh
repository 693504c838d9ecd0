#!/usr/bin/env bash
# rv2k.exe under wine against the Linux program, on the full-size sample game: the export (with
# previews and index) and the import of one picture, each run as a whole process from the shell, so
# wine's start-up is inside the Windows times. The wine prefix is booted and its server kept running
# before the first run (as on a desktop where wine is already in use); a round of each goes first,
# not counted, to warm the page cache. The runs alternate, each starting from the same state with
# the earlier writes on disk (sync); odd rounds run Linux first (Linux export, wine export, Linux
# import, wine import), even rounds wine first. On a virtual machine the order matters: the run
# after another's long sync finds the memory that was freed before it given back to the host, and
# a run meets the host taking back memory freed a couple of seconds before it started.
# Prints every run, the medians, and the ratio wine / Linux (goal: at most 2), both of the medians and
# as the median of the ratios of each round, which holds when the machine's speed drifts. The start-up
# alone (rv2k --version) is given too.
# Usage: bench/windows_bench.sh LINUX_BUILD WINDOWS_BUILD [RUNS]    (default 5 runs of each)
set -euo pipefail

die() { echo "windows_bench: $*" >&2; exit 1; }
[ $# -ge 2 ] && [ $# -le 3 ] || die "usage: bench/windows_bench.sh LINUX_BUILD WINDOWS_BUILD [RUNS]"
repo=$(cd "$(dirname "$0")/.." && pwd)
rv2k=$(realpath -e "$1/src/cli/rv2k") || die "no $1/src/cli/rv2k: build the release preset"
gen=$(realpath -e "$1/tools/make_sample_game") || die "no $1/tools/make_sample_game: build the release preset"
exe=$(realpath -e "$2/src/cli/rv2k.exe") || die "no $2/src/cli/rv2k.exe: build the windows preset"
runs=${3:-5}
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive number"

work=$(mktemp -d "${TMPDIR:-/tmp}/rv2k-windows-bench.XXXXXX")
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() { bash "$repo/tools/wine-stop.sh" "$1"; }
trap 'stop_wine "$WINEPREFIX"; rm -rf "$work"' EXIT
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine) || die "wine is missing: run tools/setup-windows.sh"

game=$work/game
"$gen" --out "$game" --size full --seed 7 >/dev/null
# Boots the prefix (tools/wine-run.sh makes it on first use), then keeps its server up until the end.
"$repo/tools/wine-run.sh" "$WINEPREFIX" "$exe" --version >/dev/null
wineserver -w
wineserver -p

now() { date +%s.%N; }
# Runs one command (its output in $work/last.log), prints its wall seconds; fails on a non-zero status.
timed() {
  local t0 t1 status=0
  sync
  t0=$(now)
  "$@" >"$work/last.log" 2>&1 || status=$?
  t1=$(now)
  if [ "$status" -ne 0 ]; then
    tail -n 20 "$work/last.log" >&2
    die "exit status $status: $*"
  fi
  echo "$t1 - $t0" | bc -l
}
linux() { RV2K_DRIVE_D=$work/linux/D "$rv2k" "$@"; }
windows() { RV2K_DRIVE_D=Z:$work/windows/D "$wine" "$exe" "$@"; }
# An export from nothing into each side's own picture folder and work tree.
export_run() { # linux|windows
  rm -rf "${work:?}/$1"
  mkdir -p "$work/$1/D"
  local dir=$work/$1/pics
  [ "$1" = windows ] && dir=Z:$dir
  local g=$game
  [ "$1" = windows ] && g=Z:$g
  timed "$1" export --game-dir "$g" --picture-dir "$dir"
}
# The import of the largest picture, put back in its own place, into a game folder without an
# earlier rebuilt archive. The picture's path is relative, the same text on both sides.
import_run() { # linux|windows
  rm -f "$game/RES_PK/res_grp_velmar.bin" "$game/RES_PK/res_grp_velmar.bin.manifest"
  local g=$game
  [ "$1" = windows ] && g=Z:$g
  timed "$1" import --game-dir "$g" --dds picture.dds --dir-id "$dir_id" --file-id "$file_id"
}

cd "$work"
# The warm-up round, which also gives the picture to import.
export_run linux >/dev/null
export_run windows >/dev/null
dds=$(find "$work/linux/pics" -name '_*.dds' -printf '%s\t%p\n' | LC_ALL=C sort -t $'\t' -k1,1nr -k2,2 |
  awk -F '\t' 'NR == 1 {print $2}')
[ -n "$dds" ] || die "the export wrote no picture"
dir_id=$(basename "$(dirname "$dds")" | sed -E 's/^[^0-9]*([0-9]+).*$/\1/')
file_id=$(basename "$dds" .dds | tr -d '_')
cp "$dds" picture.dds
import_run linux >/dev/null
import_run windows >/dev/null

: >t_export_linux; : >t_export_windows; : >t_import_linux; : >t_import_windows
: >r_export; : >r_import; : >t_start_linux; : >t_start_windows
for i in $(seq "$runs"); do
  if [ $((i % 2)) = 1 ]; then
    el=$(export_run linux)
    ew=$(export_run windows)
    il=$(import_run linux)
    iw=$(import_run windows)
  else
    ew=$(export_run windows)
    el=$(export_run linux)
    iw=$(import_run windows)
    il=$(import_run linux)
  fi
  sl=$(timed linux --version)
  sw=$(timed windows --version)
  echo "$el" >>t_export_linux; echo "$ew" >>t_export_windows
  echo "$il" >>t_import_linux; echo "$iw" >>t_import_windows
  echo "$sl" >>t_start_linux; echo "$sw" >>t_start_windows
  echo "$ew / $el" | bc -l >>r_export
  echo "$iw / $il" | bc -l >>r_import
  printf 'run %d: export Linux %.3f s, wine %.3f s; import Linux %.3f s, wine %.3f s\n' "$i" "$el" "$ew" "$il" "$iw"
done

median() { sort -g "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
range() { sort -g "$1" | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.3f to %.3f", lo, hi}'; }
archive_mb=$(( $(stat -c %s "$game/RES_PK/res_grp.bin") / 1000000 ))
tree_mb=$(( $(du -sb "$work/linux/D" "$work/linux/pics" | awk '{s += $1} END {print s}') / 1000000 ))
printf 'archive %d MB, export writes %d MB, import of entry %s/%s (%d KB), %d runs, cores %s\n' \
  "$archive_mb" "$tree_mb" "$dir_id" "$file_id" $(( $(stat -c %s picture.dds) / 1024 )) "$runs" "$(nproc)"
printf '                 Linux (median)  wine (median)  wine / Linux: of the medians, median of the rounds\n'
row() { # name, linux file, windows file, ratio file
  local l w
  l=$(median "$2")
  w=$(median "$3")
  printf '%-16s %10.3f s  %11.3f s  %6.2f  %6.2f   (goal <= 2)\n' "$1" "$l" "$w" "$(echo "$w / $l" | bc -l)" "$(median "$4")"
}
row export t_export_linux t_export_windows r_export
row import t_import_linux t_import_windows r_import
printf 'ranges: export Linux %s s, wine %s s; import Linux %s s, wine %s s\n' "$(range t_export_linux)" \
  "$(range t_export_windows)" "$(range t_import_linux)" "$(range t_import_windows)"
printf 'start-up alone (rv2k --version, median): Linux %.3f s, wine %.3f s\n' "$(median t_start_linux)" \
  "$(median t_start_windows)"
