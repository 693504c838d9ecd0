#!/usr/bin/env bash
# The mod file on the full-size sample game, with a mod of 20 replacements: `rv2k mod save`
# (goal: under 0.2 s), the file's size against its compressed records (goal: at most 1 KB more),
# `rv2k mod check` on a copy of the game (goal: under 0.5 s), and `rv2k mod apply` into a copy of the
# game without a mod against importing the same 20 pictures there (goal: at most 1.3 times; the
# apply hashes the game's archive and searches its entries besides). The apply and the import
# alternate, each going first every other run; medians are given, the ratio taken run by run. Each
# run starts after `sync`, so that it does not pay for the one before.
# Usage: bench/mod_file_bench.sh [BUILD_DIR] [RUNS]    (default build/release, 7 runs)
set -euo pipefail
build=${1:-build/release}
runs=${2:-7}
source "$(dirname "$0")/sample_setup.sh"
bench_work mod_file_bench
bench_exported_sample
mkdir -p "$work/plain/RES_PK"
cp "$work/game/RES_PK/res_grp.bin" "$work/plain/RES_PK/"

# 20 exported DDS pictures, one every few so that they come from many blocks.
mapfile -t pictures < <(find "$work/pics/TAMRIN_图片" -name '_*.dds' | sort | awk 'NR % 9 == 1' | head -n 20)
replacements=()
for p in "${pictures[@]}"; do
  folder=$(basename "$(dirname "$p")")
  n=${folder#图片文件_}
  n=${n%人物头像}
  e=$(basename "$p" .dds)
  e=${e#_}
  replacements+=(--replace "$n:$e:$p")
done
"$rv2k" import --game-dir "$work/game" "${replacements[@]}" >/dev/null 2>&1
mod=$work/bench.rv2kmod

now() { date +%s.%N; }
timed() {
  sync
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
fresh() { rm -f "$work/plain/RES_PK/res_grp_velmar.bin" "$work/plain/RES_PK/res_grp_velmar.bin.manifest"; }

save_times=() check_times=() apply_times=() import_times=() ratios=()
for ((i = 0; i < runs; i++)); do
  save_times+=("$(timed "$rv2k" mod save --game-dir "$work/game" "$mod" --name bench --author rv2k)")
  check_times+=("$(timed "$rv2k" mod check --game-dir "$work/plain" "$mod")")
  if ((i % 2 == 0)); then
    fresh
    a=$(timed "$rv2k" mod apply --game-dir "$work/plain" "$mod")
    fresh
    m=$(timed "$rv2k" import --game-dir "$work/plain" "${replacements[@]}")
  else
    fresh
    m=$(timed "$rv2k" import --game-dir "$work/plain" "${replacements[@]}")
    fresh
    a=$(timed "$rv2k" mod apply --game-dir "$work/plain" "$mod")
  fi
  apply_times+=("$a")
  import_times+=("$m")
  ratios+=("$(echo "$a / $m" | bc -l)")
done
# The file's bytes beside its compressed records (the byte map in the README).
read -r size records overhead < <(python3 - "$mod" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
h = struct.unpack_from('<I', b, 12)[0]
at = 16 + h
k, f = struct.unpack_from('<IH', b, at)
at += 6
records = 0
for _ in range(k):
    c = struct.unpack_from('<I', b, at + 41)[0]
    records += c
    at += f + c
print(len(b), records, len(b) - records)
PY
)
printf 'mod save of 20                         median %6.3f s (goal < 0.2)\n' "$(printf '%s\n' "${save_times[@]}" | median)"
printf 'mod file: %d bytes, records %d, rest   %6d bytes (goal <= 1024)\n' "$size" "$records" "$overhead"
printf 'mod check of 20                        median %6.3f s (goal < 0.5)\n' "$(printf '%s\n' "${check_times[@]}" | median)"
printf 'mod apply of 20 into the game          median %6.3f s\n' "$(printf '%s\n' "${apply_times[@]}" | median)"
printf 'import of the same 20 pictures         median %6.3f s\n' "$(printf '%s\n' "${import_times[@]}" | median)"
printf 'ratio, run by run                      median %6.3f   (goal <= 1.3)\n' "$(printf '%s\n' "${ratios[@]}" | median)"
