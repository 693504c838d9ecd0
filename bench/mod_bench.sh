#!/usr/bin/env bash
# The mod on the full-size sample game: an import of one picture into a game whose rebuilt archive
# already holds 20 replacements, against the same import into a copy of the game without a mod
# (goal: at most 1.2 times); `rv2k mod remove` of those 20 (goal: under 0.3 s) and `rv2k mod list`
# (goal: under 0.05 s). The two imports alternate, run by run; medians are given, with the ratio
# taken run by run, each of the two going first every other run. Each run starts after `sync`, so
# that it does not pay for the one before.
# Usage: bench/mod_bench.sh [BUILD_DIR] [RUNS]    (default build/release, 7 runs)
set -euo pipefail
build=${1:-build/release}
runs=${2:-7}
source "$(dirname "$0")/sample_setup.sh"
bench_work mod_bench
bench_exported_sample
cp -r "$work/game" "$work/plain"

# 21 exported DDS pictures: 20 for the mod, the last one imported in the timed runs.
mapfile -t pictures < <(find "$work/pics/TAMRIN_图片" -name '_*.dds' | sort | head -n 21)
replacements=()
keys=()
for p in "${pictures[@]:0:20}"; do
  folder=$(basename "$(dirname "$p")")
  n=${folder#图片文件_}
  n=${n%人物头像}
  e=$(basename "$p" .dds)
  e=${e#_}
  replacements+=(--replace "$n:$e:$p")
  keys+=("$n:$e")
done
last=${pictures[20]}
folder=$(basename "$(dirname "$last")")
n=${folder#图片文件_}
n=${n%人物头像}
e=$(basename "$last" .dds)
e=${e#_}
"$rv2k" import --game-dir "$work/game" "${replacements[@]}" >/dev/null 2>&1
cp "$work/game/RES_PK/res_grp_velmar.bin" "$work/game/RES_PK/res_grp_velmar.bin.manifest" "$work"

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

mod_times=() plain_times=() ratios=() remove_times=() list_times=()
for ((i = 0; i < runs; i++)); do
  # The two imports in turn, each going first every other run.
  if ((i % 2 == 0)); then
    m=$(timed "$rv2k" import --game-dir "$work/game" --replace "$n:$e:$last")
    p=$(timed "$rv2k" import --game-dir "$work/plain" --replace "$n:$e:$last")
  else
    p=$(timed "$rv2k" import --game-dir "$work/plain" --replace "$n:$e:$last")
    m=$(timed "$rv2k" import --game-dir "$work/game" --replace "$n:$e:$last")
  fi
  mod_times+=("$m")
  plain_times+=("$p")
  ratios+=("$(echo "$m / $p" | bc -l)")
  list_times+=("$(timed "$rv2k" mod list --game-dir "$work/game")")
done
mkdir -p "$work/undo/RES_PK"
cp "$work/game/RES_PK/res_grp.bin" "$work/undo/RES_PK/"
for ((i = 0; i < runs; i++)); do
  cp "$work/res_grp_velmar.bin" "$work/res_grp_velmar.bin.manifest" "$work/undo/RES_PK/"
  remove_times+=("$(timed "$rv2k" mod remove --game-dir "$work/undo" "${keys[@]}")")
done
printf 'import of 1 picture, mod of 20 kept    median %6.3f s\n' "$(printf '%s\n' "${mod_times[@]}" | median)"
printf 'import of 1 picture, no mod            median %6.3f s\n' "$(printf '%s\n' "${plain_times[@]}" | median)"
printf 'ratio, run by run                      median %6.3f   (goal <= 1.2)\n' "$(printf '%s\n' "${ratios[@]}" | median)"
printf 'mod remove of 20                       median %6.3f s (goal < 0.3)\n' "$(printf '%s\n' "${remove_times[@]}" | median)"
printf 'mod list of 21                         median %6.3f s (goal < 0.05)\n' "$(printf '%s\n' "${list_times[@]}" | median)"
