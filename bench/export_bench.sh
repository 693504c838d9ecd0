#!/usr/bin/env bash
# Export of the full-size sample game against the I/O floor measured in the same run: `cp -r` of
# the very trees the export wrote, into a fresh folder on the same file system.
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
best_export=""
best_copy=""
peak_kb=0
for i in $(seq "$runs"); do
  rm -rf "$work/D" "$work/pics" "$work/copy"
  sync
  t0=$(now)
  RV2K_DRIVE_D="$work/D" /usr/bin/time -f "%M" -o "$work/rss" \
    "$rv2k" export --game-dir "$work/game" --picture-dir "$work/pics" >/dev/null
  sync
  t1=$(now)
  mkdir -p "$work/copy"
  t2=$(now)
  cp -r "$work/D" "$work/pics" "$work/copy/"
  sync
  t3=$(now)
  e=$(echo "$t1 - $t0" | bc -l)
  c=$(echo "$t3 - $t2" | bc -l)
  rss=$(tail -n 1 "$work/rss")
  [ "$rss" -gt "$peak_kb" ] && peak_kb=$rss
  if [ -z "$best_export" ] || [ "$(echo "$e < $best_export" | bc -l)" = 1 ]; then best_export=$e; fi
  if [ -z "$best_copy" ] || [ "$(echo "$c < $best_copy" | bc -l)" = 1 ]; then best_copy=$c; fi
  printf 'run %d: export %.3f s, cp -r %.3f s\n' "$i" "$e" "$c"
done
tree_mb=$(( $(du -sb "$work/D" "$work/pics" | awk '{s+=$1} END {print s}') / 1000000 ))
largest_block_mb=$(( $(ls -S -l "$work/D/TAMRIN" | awk '$1 ~ /^-/ {print $5; exit}') / 1000000 ))
printf 'archive %d MB, trees written %d MB, largest link block %d MB, cores %s\n' \
  "$archive_mb" "$tree_mb" "$largest_block_mb" "$(nproc)"
printf 'export (best): %.3f s\ncp -r (best):  %.3f s\nratio:         %.2f (goal <= 1.5)\npeak RSS:      %d MB\n' \
  "$best_export" "$best_copy" "$(echo "$best_export / $best_copy" | bc -l)" $((peak_kb / 1024))
