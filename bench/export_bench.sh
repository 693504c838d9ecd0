#!/usr/bin/env bash
# Export of the full-size sample game, measured in one run against:
#   - the I/O floor: `cp -r` of the very trees the export wrote, into a fresh folder on the same
#     file system (goal: the export without previews within 1.5x of it);
#   - the export without the PNG previews and the index (goal: previews add at most 50%);
#   - `rv2k list` of the same game (a fraction of the export's time).
# Usage: bench/export_bench.sh [BUILD_DIR] [RUNS]    (default build/release, 3 runs; best taken)
set -euo pipefail
build=${1:-build/release}
runs=${2:-3}
rv2k=$build/src/cli/rv2k
gen=$build/tools/make_sample_game
for exe in "$rv2k" "$gen"; do
  [ -x "$exe" ] || { echo "missing $exe: build the release preset first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/rv2k_export_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$gen" --out "$work/game" --size full --seed 7 >/dev/null
archive_mb=$(( $(stat -c %s "$work/game/RES_PK/res_grp.bin") / 1000000 ))

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }
# Runs an export into $work/$1 (extra arguments after it); prints the seconds until the data is on
# disk, keeps the seconds until the program ended in $work/ran_$1 and the peak RSS.
export_into() {
  local dir=$1
  shift
  rm -rf "$work/$dir"
  sync
  local t0 t1 t2
  t0=$(now)
  RV2K_DRIVE_D="$work/$dir/D" /usr/bin/time -f "%M" -o "$work/rss_$dir" \
    "$rv2k" export --game-dir "$work/game" --picture-dir "$work/$dir/pics" "$@" >/dev/null
  t1=$(now)
  sync
  t2=$(now)
  elapsed "$t0" "$t1" >"$work/ran_$dir"
  elapsed "$t0" "$t2"
}

best_plain="" best_copy="" best_full="" best_list="" ran_plain="" ran_full=""
for i in $(seq "$runs"); do
  p=$(export_into plain --no-png --no-index)
  ran_plain=$(min "$ran_plain" "$(cat "$work/ran_plain")")
  rm -rf "$work/copy"
  mkdir -p "$work/copy"
  sync
  t0=$(now)
  cp -r "$work/plain/D" "$work/plain/pics" "$work/copy/"
  sync
  t1=$(now)
  c=$(elapsed "$t0" "$t1")
  rm -rf "$work/copy"
  f=$(export_into full)
  ran_full=$(min "$ran_full" "$(cat "$work/ran_full")")
  t0=$(now)
  "$rv2k" list --game-dir "$work/game" >/dev/null
  t1=$(now)
  l=$(elapsed "$t0" "$t1")
  printf 'run %d: export %.3f s, cp -r %.3f s, export with previews %.3f s, list %.3f s\n' "$i" "$p" "$c" "$f" "$l"
  best_plain=$(min "$best_plain" "$p")
  best_copy=$(min "$best_copy" "$c")
  best_full=$(min "$best_full" "$f")
  best_list=$(min "$best_list" "$l")
done
tree_mb=$(( $(du -sb "$work/plain/D" "$work/plain/pics" | awk '{s+=$1} END {print s}') / 1000000 ))
largest_block_mb=$(( $(find "$work/plain/D/TAMRIN" -maxdepth 1 -type f -printf '%s\n' | sort -n | tail -n 1) / 1000000 ))
printf 'archive %d MB, trees written %d MB, largest link block %d MB, cores %s\n' \
  "$archive_mb" "$tree_mb" "$largest_block_mb" "$(nproc)"
printf 'export without previews (best): %.3f s, peak RSS %d MB\n' "$best_plain" $(( $(tail -n 1 "$work/rss_plain") / 1024 ))
printf 'cp -r of its trees (best):      %.3f s\n' "$best_copy"
printf 'ratio export / cp -r:           %.2f (goal <= 1.5)\n' "$(echo "$best_plain / $best_copy" | bc -l)"
printf 'export with previews (best):    %.3f s, peak RSS %d MB\n' "$best_full" $(( $(tail -n 1 "$work/rss_full") / 1024 ))
printf 'previews and index add:         %.0f%% (goal <= 50%%)\n' "$(echo "($best_full / $best_plain - 1) * 100" | bc -l)"
printf 'the same until the program ends, before the data is on disk (best): %.3f s and %.3f s, +%.0f%%\n' \
  "$ran_plain" "$ran_full" "$(echo "($ran_full / $ran_plain - 1) * 100" | bc -l)"
printf 'list (best):                    %.3f s, %.0f%% of the export\n' "$best_list" "$(echo "$best_list / $best_plain * 100" | bc -l)"
