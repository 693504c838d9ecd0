#!/usr/bin/env bash
# Finding the pictures edited since the export, on the full-size sample game's exported tree: `rv2k
# import --from-pictures` with nothing edited (size and time looked at, goal: under 1 s warm), then
# with every picture touched (each one read and its CRC-32 taken: the worst case). Medians of RUNS
# runs, each after a warm-up run.
# Usage: bench/from_pictures_bench.sh [BUILD_DIR] [RUNS]    (default build/release, 5 runs)
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
rv2k=$build/src/cli/rv2k
gen=$build/tools/make_sample_game
for exe in "$rv2k" "$gen"; do
  [ -x "$exe" ] || { echo "missing $exe: build the release preset first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/rv2k_from_pictures_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export RV2K_DRIVE_D="$work/D"
"$gen" --out "$work/game" --size full --seed 7 >/dev/null
status=0
"$rv2k" export --game-dir "$work/game" --picture-dir "$work/pics" >/dev/null 2>&1 || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 3 ] || { echo "export failed: $status" >&2; exit 1; }
pictures=$(find "$work/pics/TAMRIN_图片" -type f | wc -l)

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
find_once() {
  local start end
  start=$(date +%s.%N)
  "$rv2k" import --game-dir "$work/game" --from-pictures "$work/pics" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
measure() {
  find_once >/dev/null
  for _ in $(seq "$runs"); do find_once; done | median
}
echo "pictures in the tree: $pictures"
echo "nothing edited:        $(measure) s (goal: under 1 s)"
find "$work/pics/TAMRIN_图片" -type f -exec touch {} +
echo "every picture touched: $(measure) s (each read and its CRC-32 taken)"
