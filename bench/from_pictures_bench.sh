#!/usr/bin/env bash
# Finding the pictures edited since the export, on the full-size sample game's exported tree: `rv2k
# import --from-pictures` with nothing edited (size and time looked at, goal: under 1 s warm), then
# with every picture touched (each one read and its CRC-32 taken: the worst case). Medians of RUNS
# runs, each after a warm-up run.
# Usage: bench/from_pictures_bench.sh [BUILD_DIR] [RUNS]    (default build/release, 5 runs)
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
source "$(dirname "$0")/sample_setup.sh"
bench_work from_pictures_bench
bench_exported_sample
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
