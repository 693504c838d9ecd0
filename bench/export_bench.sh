#!/usr/bin/env bash
# Export of the full-size sample game, measured in one run against:
#   - the write floor: bench/write_floor writing the very folders and files the export wrote (the
#     same paths and sizes) into a fresh folder from one buffer, one write for each file, timed like
#     the export until the program ends (goal: the export without previews within 1.5x of it);
#   - the I/O floor with the disk: `cp -r` of the export's trees into a fresh folder on the same file
#     system, both followed by `sync` (where the disk dominates);
#   - the export without the PNG previews and the index (goal: previews add at most 50%);
#   - `rv2k list` of the same game (a fraction of the export's time).
# The machine may be shared: the times until the program ends are given as medians of the runs,
# with the ratio to the write floor taken run by run; the times to disk as the best of them. Each
# timed program starts on memory just written and given back (write_floor --touch): on a virtual
# machine whose host takes back freed memory, memory new to the guest's page cache otherwise costs
# a fault on the host the first time, whichever program happens to meet it.
# Usage: bench/export_bench.sh [BUILD_DIR] [RUNS] [GAME_DIR]
#   (default build/release, 5 runs; GAME_DIR: a full-size sample game of seed 7 made before, else
#   one is made: tools/make_sample_game --size full --seed 7)
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
game=${3:-}
rv2k=$build/src/cli/rv2k
gen=$build/tools/make_sample_game
floor=$build/bench/write_floor
for exe in "$rv2k" "$gen" "$floor"; do
  [ -x "$exe" ] || { echo "missing $exe: build the release preset first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/rv2k_export_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -z "$game" ]; then
  game=$work/game
  "$gen" --out "$game" --size full --seed 7 >/dev/null
fi
archive_mb=$(( $(stat -c %s "$game/RES_PK/res_grp.bin") / 1000000 ))
# More than the largest tree written (1.3 GB), within a quarter of the memory available.
touch_mb=$(awk '/^MemAvailable:/ {m = int($2 / 1024 / 4); print (m < 1600 ? m : 1600)}' /proc/meminfo)

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# Runs an export into $work/$1 (extra arguments after it); prints the seconds until the data is on
# disk, and adds a line to $work/times_$1: the seconds until the program ended, its user and system
# seconds and its peak RSS in KB.
export_into() {
  local dir=$1
  shift
  rm -rf "$work/$dir"
  sync
  "$floor" --touch "$touch_mb"
  local t0 t1 t2
  t0=$(now)
  RV2K_DRIVE_D="$work/$dir/D" /usr/bin/time -f "%U %S %M" -o "$work/time" \
    "$rv2k" export --game-dir "$game" --picture-dir "$work/$dir/pics" "$@" >/dev/null
  t1=$(now)
  sync
  t2=$(now)
  echo "$(elapsed "$t0" "$t1") $(tail -n 1 "$work/time")" >>"$work/times_$dir"
  elapsed "$t0" "$t2"
}
# The write floor of the trees the export left in $work/$1: adds a line to $work/floor_$1 (seconds
# until the program ended, user and system seconds) and prints the ratio of the export's last time
# to it.
write_floor_of() {
  local dir=$1
  (cd "$work/$dir" && find D pics -printf '%y %s %p\n') >"$work/list"
  rm -rf "$work/floor"
  sync
  "$floor" --touch "$touch_mb"
  local t0 t1
  t0=$(now)
  /usr/bin/time -f "%U %S" -o "$work/time" "$floor" "$work/list" "$work/floor"
  t1=$(now)
  local f
  f=$(elapsed "$t0" "$t1")
  echo "$f $(tail -n 1 "$work/time")" >>"$work/floor_$dir"
  rm -rf "$work/floor"
  echo "$(tail -n 1 "$work/times_$dir" | cut -d ' ' -f 1) / $f" | bc -l
}
column() { cut -d ' ' -f "$2" "$work/$1" | median; }

best_plain="" best_copy="" best_full="" best_list=""
: >"$work/ratio_plain"
: >"$work/ratio_full"
for i in $(seq "$runs"); do
  p=$(export_into plain --no-png --no-index)
  rp=$(write_floor_of plain)
  echo "$rp" >>"$work/ratio_plain"
  rm -rf "$work/copy"
  mkdir -p "$work/copy"
  sync
  "$floor" --touch "$touch_mb"
  t0=$(now)
  cp -r "$work/plain/D" "$work/plain/pics" "$work/copy/"
  sync
  t1=$(now)
  c=$(elapsed "$t0" "$t1")
  rm -rf "$work/copy"
  f=$(export_into full)
  rf=$(write_floor_of full)
  echo "$rf" >>"$work/ratio_full"
  t0=$(now)
  "$rv2k" list --game-dir "$game" >/dev/null
  t1=$(now)
  l=$(elapsed "$t0" "$t1")
  printf 'run %d: export %.3f s (%.2fx its write floor), cp -r %.3f s, export with previews %.3f s (%.2fx), list %.3f s\n' \
    "$i" "$p" "$rp" "$c" "$f" "$rf" "$l"
  best_plain=$(min "$best_plain" "$p")
  best_copy=$(min "$best_copy" "$c")
  best_full=$(min "$best_full" "$f")
  best_list=$(min "$best_list" "$l")
done
tree_mb=$(( $(du -sb "$work/plain/D" "$work/plain/pics" | awk '{s+=$1} END {print s}') / 1000000 ))
tree_files=$(find "$work/plain/D" "$work/plain/pics" -type f | wc -l)
full_mb=$(( $(du -sb "$work/full/D" "$work/full/pics" | awk '{s+=$1} END {print s}') / 1000000 ))
full_files=$(find "$work/full/D" "$work/full/pics" -type f | wc -l)
largest_block_mb=$(( $(find "$work/plain/D/TAMRIN" -maxdepth 1 -type f -printf '%s\n' | sort -n | tail -n 1) / 1000000 ))
printf 'archive %d MB; trees written %d MB in %d files (with previews %d MB in %d files); largest link block %d MB; cores %s\n' \
  "$archive_mb" "$tree_mb" "$tree_files" "$full_mb" "$full_files" "$largest_block_mb" "$(nproc)"
echo "until the program ends (medians of $runs runs; user and system seconds beside):"
printf '  export without previews:      %.3f s (user %.2f s, sys %.2f s), peak RSS %d MB\n' \
  "$(column times_plain 1)" "$(column times_plain 2)" "$(column times_plain 3)" $(( $(column times_plain 4) / 1024 ))
printf '  its write floor:              %.3f s (user %.2f s, sys %.2f s)\n' \
  "$(column floor_plain 1)" "$(column floor_plain 2)" "$(column floor_plain 3)"
printf '  ratio export / write floor:   %.2f (goal <= 1.5)\n' "$(median <"$work/ratio_plain")"
printf '  export with previews:         %.3f s (user %.2f s, sys %.2f s), peak RSS %d MB\n' \
  "$(column times_full 1)" "$(column times_full 2)" "$(column times_full 3)" $(( $(column times_full 4) / 1024 ))
printf '  its write floor:              %.3f s (user %.2f s, sys %.2f s)\n' \
  "$(column floor_full 1)" "$(column floor_full 2)" "$(column floor_full 3)"
printf '  ratio export / write floor:   %.2f\n' "$(median <"$work/ratio_full")"
printf '  previews and index add:       %.0f%%\n' \
  "$(echo "($(column times_full 1) / $(column times_plain 1) - 1) * 100" | bc -l)"
echo "until the data is on disk (best of $runs runs):"
printf '  export without previews:      %.3f s\n' "$best_plain"
printf '  cp -r of its trees:           %.3f s\n' "$best_copy"
printf '  ratio export / cp -r:         %.2f (goal <= 1.5)\n' "$(echo "$best_plain / $best_copy" | bc -l)"
printf '  export with previews:         %.3f s\n' "$best_full"
printf '  previews and index add:       %.0f%% (goal <= 50%%)\n' "$(echo "($best_full / $best_plain - 1) * 100" | bc -l)"
printf 'list (best):                    %.3f s, %.0f%% of the export\n' "$best_list" "$(echo "$best_list / $best_plain * 100" | bc -l)"
