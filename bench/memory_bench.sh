#!/usr/bin/env bash
# Peak memory of `rv2k export` (with previews) and `rv2k list` on the crafted worst cases: a link
# block claiming ~4 GB in a sparse file, and two 8192x8192 LWC textures in a 66 KB archive. Prints
# the peak RSS (/usr/bin/time -v) and whether the run stays within a 512 MiB address space
# (ulimit -v, which counts thread stacks and reserved allocator arenas: MALLOC_ARENA_MAX=2).
# Usage: bench/memory_bench.sh [BUILD_DIR] [RV2K]   (default build/release and its rv2k)
set -uo pipefail
build=${1:-build/release}
rv2k=${2:-$build/src/cli/rv2k}
gen=$build/bench/make_worst_case
for exe in "$rv2k" "$gen"; do
  [ -x "$exe" ] || { echo "missing $exe: build the release preset first" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/rv2k_memory_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$gen" sparse "$work/sparse" >/dev/null
"$gen" huge "$work/huge" >/dev/null

# The export of the sparse block copies it into its dump: ~4 GB of holes to read.
run() {
  local name=$1 limit=$2
  shift 2
  rm -rf "$work/D" "$work/pics"
  local t0 t1
  t0=$(date +%s.%N)
  ( [ "$limit" = none ] || ulimit -v "$limit"
    MALLOC_ARENA_MAX=2 RV2K_DRIVE_D="$work/D" exec /usr/bin/time -v "$rv2k" "$@" ) \
    >/dev/null 2>"$work/err"
  local status=$?
  t1=$(date +%s.%N)
  local rss
  rss=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/err")
  printf '%-34s limit %-7s exit %3d  peak RSS %5d MB  %6.1f s  %s\n' "$name" "$limit" "$status" \
    $(( ${rss:-0} / 1024 )) "$(echo "$t1 - $t0" | bc -l)" \
    "$(grep -m1 -E '内存不足|bad_alloc|terminate' "$work/err" | cut -c1-70)"
}
for limit in none 524288; do
  run "list, block claiming 4 GB" $limit list --game-dir "$work/sparse"
  run "export, block claiming 4 GB" $limit export --game-dir "$work/sparse" --picture-dir "$work/pics"
  run "list, two 8192x8192" $limit list --game-dir "$work/huge"
  run "export+previews, two 8192x8192" $limit export --game-dir "$work/huge" --picture-dir "$work/pics"
done
