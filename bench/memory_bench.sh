#!/usr/bin/env bash
# Peak memory of `rv2k export` (with previews) and `rv2k list` on the crafted worst cases: a link
# block claiming ~4 GB in a sparse file, a block whose entry table claims 536 million rows in a
# sparse file, and two 8192x8192 LWC textures in a 66 KB archive; then of `rv2k import` of a queue
# of 9 and of 16 PNG pictures of 8192x8192 (the previews of those two textures, in turn). Prints the
# peak RSS (/usr/bin/time -v), the time, the files the run left in the work and picture trees, and
# whether the run stays within a 512 MiB address space (ulimit -v, which counts thread stacks and
# reserved allocator arenas: MALLOC_ARENA_MAX=2). The last column is the first line that tells of
# memory running out, or of an export refused for want of disk room (an export of the ~4 GB block
# needs that much free, as its dump is counted whole; the 536 million rows are more files than a
# disk has).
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
"$gen" rows "$work/rows" >/dev/null

# The export of the sparse block copies it into its dump: ~4 GB of holes to read. An export is
# stopped after a minute (exit 124), so that a build that writes a file for each of the 536 million
# rows shows how far it got rather than fill the disk.
clean=1
seconds=60
run() {
  local name=$1 limit=$2
  shift 2
  [ "$clean" = 1 ] && rm -rf "$work/D" "$work/pics"
  local t0 t1
  t0=$(date +%s.%N)
  ( [ "$limit" = none ] || ulimit -v "$limit"
    MALLOC_ARENA_MAX=2 RV2K_DRIVE_D="$work/D" exec /usr/bin/time -v timeout "$seconds" "$rv2k" "$@" ) \
    >/dev/null 2>"$work/err"
  local status=$?
  t1=$(date +%s.%N)
  local rss files
  rss=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/err")
  files=$(find "$work/D" "$work/pics" 2>/dev/null | wc -l)
  printf '%-34s limit %-7s exit %3d  peak RSS %5d MB  %6.1f s  files %8d  %s\n' "$name" "$limit" "$status" \
    $(( ${rss:-0} / 1024 )) "$(echo "$t1 - $t0" | bc -l)" "$files" \
    "$(grep -m1 -E '内存不足|bad_alloc|terminate|磁盘放不下' "$work/err" | LC_ALL=C.UTF-8 sed -E 's/^(.{0,36}).*/\1/')"
}
for limit in none 524288; do
  run "list, block claiming 4 GB" $limit list --game-dir "$work/sparse"
  run "export, block claiming 4 GB" $limit export --game-dir "$work/sparse" --picture-dir "$work/pics"
  run "export, table claiming 536 M rows" $limit export --game-dir "$work/rows" --picture-dir "$work/pics"
  run "list, two 8192x8192" $limit list --game-dir "$work/huge"
  run "export+previews, two 8192x8192" $limit export --game-dir "$work/huge" --picture-dir "$work/pics"
done

# The import of a queue of PNG pictures: the two previews of 8192x8192 just exported, in turn, each
# decoded (256 MB of pixels) and encoded to DXT5 (64 MB), into the game whose work tree the export
# left. The rebuilt archive is removed after each run.
rm -rf "$work/D" "$work/pics"
RV2K_DRIVE_D="$work/D" "$rv2k" export --game-dir "$work/huge" --picture-dir "$work/pics" >/dev/null 2>&1
previews="$work/pics/TAMRIN_图片/图片文件_0"
clean=0
seconds=1800
for limit in none 524288; do
  for n in 9 16; do
    queue=()
    for i in $(seq "$n"); do queue+=(--replace "0:$((i % 2)):$previews/_$((i % 2)).png"); done
    run "import of $n PNG, 8192x8192" $limit import --game-dir "$work/huge" "${queue[@]}"
    rm -f "$work/huge/RES_PK/res_grp_velmar.bin"
  done
done
