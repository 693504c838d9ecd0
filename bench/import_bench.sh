#!/usr/bin/env bash
# Import into the full-size sample game against the I/O floor measured in the same run: `cp` of
# the game's archive to a new file on the same file system. The import copies the whole archive
# into res_grp_velmar.bin, puts it on disk (fdatasync) and reads back what it changed and added
# before moving it into place, so the floor is given twice: plain `cp`, and `cp` followed by `sync`
# of the copy. A second series imports several pictures at once (--replace, one of them a PNG).
# Usage: bench/import_bench.sh [BUILD_DIR] [RUNS]    (default build/release, 5 runs)
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
source "$(dirname "$0")/sample_setup.sh"
bench_work import_bench
game="$work/game"
archive="$game/RES_PK/res_grp.bin"
output="$game/RES_PK/res_grp_velmar.bin"

# The export leaves the records the import needs.
bench_exported_sample

# One picture that the export wrote, put back in its own place: its path names its block and entry
# (.../图片文件_N[人物头像]/_E.dds). The largest one, so the appended record is not trivial.
dds=$(find "$work/pics" -name '_*.dds' -printf '%s\t%p\n' | sort -k1,1nr | awk -F '\t' 'NR == 1 {print $2}')
[ -n "$dds" ] || { echo "the export wrote no picture" >&2; exit 1; }
dir_id=$(basename "$(dirname "$dds")" | sed -E 's/^[^0-9]*([0-9]+).*$/\1/')
file_id=$(basename "$dds" .dds | tr -d '_')
cp "$dds" "$work/mine.dds"

# The several-picture import: the largest pictures in their own places, then the largest one again
# as the PNG preview the export wrote beside it.
replace_args=()
many=0
while IFS=$'\t' read -r _ p; do
  d=$(basename "$(dirname "$p")" | sed -E 's/^[^0-9]*([0-9]+).*$/\1/')
  f=$(basename "$p" .dds | tr -d '_')
  replace_args+=(--replace "$d:$f:$p")
  many=$((many + 1))
done < <(find "$work/pics" -name '_*.dds' -printf '%s\t%p\n' | sort -k1,1nr | head -n 7)
png=${dds%.dds}.png
[ -f "$png" ] && { replace_args+=(--replace "$dir_id:$file_id:$png"); many=$((many + 1)); }

have_time=0
[ -x /usr/bin/time ] && have_time=1

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
# Prints the best and the median of the numbers on stdin.
best_median() { sort -g | awk '{v[NR] = $1} END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print v[1], m}'; }

: >"$work/t_import"
: >"$work/t_many"
: >"$work/t_cp"
: >"$work/t_cp_sync"
peak_kb=0
peak_many_kb=0
for i in $(seq "$runs"); do
  rm -f "$output" "$work/copy.bin"
  sync
  t0=$(now)
  if [ "$have_time" = 1 ]; then
    /usr/bin/time -f "%M" -o "$work/rss" "$rv2k" import --game-dir "$game" --dds "$work/mine.dds" \
      --dir-id "$dir_id" --file-id "$file_id" >/dev/null
  else
    "$rv2k" import --game-dir "$game" --dds "$work/mine.dds" --dir-id "$dir_id" --file-id "$file_id" >/dev/null
  fi
  t1=$(now)
  rm -f "$output"
  sync
  tm0=$(now)
  status=0
  if [ "$have_time" = 1 ]; then
    /usr/bin/time -f "%M" -o "$work/rss_many" "$rv2k" import --game-dir "$game" "${replace_args[@]}" \
      >/dev/null 2>"$work/many.err" || status=$?
  else
    "$rv2k" import --game-dir "$game" "${replace_args[@]}" >/dev/null 2>"$work/many.err" || status=$?
  fi
  tm1=$(now)
  [ "$status" -eq 0 ] || { cat "$work/many.err" >&2; echo "the several-picture import failed" >&2; exit 1; }
  "$rv2k" verify --game-dir "$game" >/dev/null || { echo "rv2k verify rejects the several-picture import" >&2; exit 1; }
  # The single import again, alone in a mod of its own (--fresh: imports add up), for the checks
  # after the runs.
  "$rv2k" import --game-dir "$game" --fresh --dds "$work/mine.dds" --dir-id "$dir_id" --file-id "$file_id" \
    >/dev/null
  sync
  t2=$(now)
  cp "$archive" "$work/copy.bin"
  t3=$(now)
  sync "$work/copy.bin"
  t4=$(now)
  ti=$(elapsed "$t0" "$t1")
  tc=$(elapsed "$t2" "$t3")
  ts=$(elapsed "$t2" "$t4")
  tm=$(elapsed "$tm0" "$tm1")
  echo "$ti" >>"$work/t_import"
  echo "$tm" >>"$work/t_many"
  echo "$tc" >>"$work/t_cp"
  echo "$ts" >>"$work/t_cp_sync"
  if [ "$have_time" = 1 ]; then
    rss=$(tail -n 1 "$work/rss")
    [ "$rss" -gt "$peak_kb" ] && peak_kb=$rss
    rss=$(tail -n 1 "$work/rss_many")
    [ "$rss" -gt "$peak_many_kb" ] && peak_many_kb=$rss
  fi
  printf 'run %d: import %.3f s, cp %.3f s, cp + sync %.3f s, import of %d pictures %.3f s\n' \
    "$i" "$ti" "$tc" "$ts" "$many" "$tm"
done

# The result must be the archive with one row changed and the record appended.
archive_bytes=$(stat -c %s "$archive")
output_bytes=$(stat -c %s "$output")
record_bytes=$((output_bytes - archive_bytes))
cmp -s -n "$archive_bytes" "$archive" "$output" && { echo "the rebuilt archive equals the old one" >&2; exit 1; }
[ "$record_bytes" -eq $(( $(stat -c %s "$work/mine.dds") - 72 )) ] ||
  { echo "the rebuilt archive has the wrong length" >&2; exit 1; }
if "$rv2k" verify --help >/dev/null 2>&1; then
  "$rv2k" verify --game-dir "$game" >/dev/null || { echo "rv2k verify rejects the rebuilt archive" >&2; exit 1; }
fi

read -r import_best import_median < <(best_median <"$work/t_import")
read -r many_best many_median < <(best_median <"$work/t_many")
read -r cp_best cp_median < <(best_median <"$work/t_cp")
read -r cps_best cps_median < <(best_median <"$work/t_cp_sync")
printf 'archive %d MB, entry %s/%s, new record %d bytes, %d runs, cores %s\n' \
  $((archive_bytes / 1000000)) "$dir_id" "$file_id" "$record_bytes" "$runs" "$(nproc)"
printf '                best      median\n'
printf 'import       %8.3f s  %8.3f s\n' "$import_best" "$import_median"
printf 'cp           %8.3f s  %8.3f s\n' "$cp_best" "$cp_median"
printf 'cp + sync    %8.3f s  %8.3f s\n' "$cps_best" "$cps_median"
printf 'import of %d  %7.3f s  %8.3f s\n' "$many" "$many_best" "$many_median"
ratio() { echo "$1 / $2" | bc -l; }
printf 'ratio import / cp:        best %.2f, median %.2f (goal <= 1.2)\n' \
  "$(ratio "$import_best" "$cp_best")" "$(ratio "$import_median" "$cp_median")"
printf 'ratio import / cp + sync: best %.2f, median %.2f\n' \
  "$(ratio "$import_best" "$cps_best")" "$(ratio "$import_median" "$cps_median")"
if [ "$have_time" = 1 ]; then
  printf 'peak RSS of the import: %d MB; of the import of %d pictures: %d MB\n' $((peak_kb / 1024)) "$many" \
    $((peak_many_kb / 1024))
else
  echo "peak RSS of the import: not measured (no /usr/bin/time)"
fi
