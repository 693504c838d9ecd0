#!/usr/bin/env bash
# End to end, the Windows program against the Linux one: both must write the same bytes.
#   tools/windows-e2e.sh LINUX_BUILD WINDOWS_BUILD [full|small]
# LINUX_BUILD holds src/cli/rv2k and tools/make_sample_game (the release preset), WINDOWS_BUILD
# src/cli/rv2k.exe (the windows preset), run under wine. The full sample game (the benchmarks' one,
# about 140 MB, 1.3 GB of trees per side) is the default; small is the tests' one, for a quick look.
#
# One sample game is generated and copied for each side into a folder with a Chinese name and a
# space. Each side exports it into its own picture folder and work tree, imports the same slightly
# edited DDS picture (a portrait exported by the export) into its entry (--dds, --dir-id, --file-id)
# and verifies the rebuilt archive, which is kept aside; then imports two PNG previews (a DXT1 and a
# DXT5 texture, compressed by the import) with --replace and verifies again. Linux gets its work
# tree through RV2K_DRIVE_D; under wine the work tree goes where a Windows user's goes, drive D:
# (mapped to a folder of its own in a fresh wine prefix). Every status must be 0; then the two
# sides' game folders (both rebuilt archives and manifests), picture trees (index.html, index.csv)
# and work trees (with 00.dat) must be equal byte for byte. Every difference is listed; the exit
# status is 1 on any difference or failure.
# Before all that, the dialog (no arguments) is started on each side without a display: each must end
# within 30 s with status 1 and a message.
# RV2K_E2E_KEEP=1 keeps the work folder (printed) instead of removing it.
set -euo pipefail

die() { echo "windows-e2e: $*" >&2; exit 1; }
[ $# -ge 2 ] && [ $# -le 3 ] || die "usage: tools/windows-e2e.sh LINUX_BUILD WINDOWS_BUILD [full|small]"
repo=$(cd "$(dirname "$0")/.." && pwd)
rv2k=$(realpath -e "$1/src/cli/rv2k") || die "no $1/src/cli/rv2k: build the release preset"
gen=$(realpath -e "$1/tools/make_sample_game") || die "no $1/tools/make_sample_game: build the release preset"
exe=$(realpath -e "$2/src/cli/rv2k.exe") || die "no $2/src/cli/rv2k.exe: build the windows preset"
size=${3:-full}
[ "$size" = full ] || [ "$size" = small ] || die "the sample is full or small, not $size"

work=$(mktemp -d "${TMPDIR:-/tmp}/rv2k-windows-e2e.XXXXXX")
prefix=$work/wineprefix
stop_wine() { bash "$repo/tools/wine-stop.sh" "$1"; }
cleanup() {
  stop_wine "$prefix"
  if [ "${RV2K_E2E_KEEP:-0}" = 1 ]; then
    echo "windows-e2e: work folder kept: $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
start=$SECONDS
step_start=$SECONDS
step() { # prints how long the previous step took, then names the next
  [ -z "${step_name:-}" ] || echo "  $step_name: $((SECONDS - step_start)) s"
  step_name=$1
  step_start=$SECONDS
}

game_name="样本游戏 一"
pictures_name="图片"
lx=$work/linux
win=$work/windows
mkdir -p "$lx/D" "$win/D"

# Runs a command with its output in $work/NAME.log; a non-zero status fails the run with the log.
run() {
  local name=$1
  shift
  local status=0
  "$@" >"$work/$name.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "windows-e2e: $name exited with status $status:" >&2
    sed 's/^/  | /' "$work/$name.log" | tail -n 30 >&2
    exit 1
  fi
}
# The manifests record when each picture was imported: one fixed time on both sides.
export SOURCE_DATE_EPOCH=1800000000
linux() { RV2K_DRIVE_D=$lx/D "$rv2k" "$@"; }
windows() { env -u RV2K_DRIVE_D "$repo/tools/wine-run.sh" "$prefix" "$exe" "$@"; }

echo "windows-e2e: $size sample, work folder $work"
step "sample game"
run generate "$gen" --out "$work/game" --size "$size" --seed 7
cp -r "$work/game" "$lx/$game_name"
mv "$work/game" "$win/$game_name"

step "wine prefix"
run wine-version windows --version
run linux-version linux --version
# The console of Windows ends lines with CR LF.
[ "$(tr -d '\r' <"$work/wine-version.log")" = "$(cat "$work/linux-version.log")" ] ||
  die "the two programs are not the same version: $(cat "$work/linux-version.log") / $(cat "$work/wine-version.log")"
ln -sfn "$win/D" "$prefix/dosdevices/d:"

# The dialog (no arguments) where there is no display: both programs end at once with status 1 and
# a message that names the console commands, rather than wait for a window that cannot be made.
# wine is started afresh for it, with no server that an earlier run tied to a display.
step "dialog without a display"
without_display() { # NAME PROGRAM...
  local name=$1 status=0
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY timeout -k 5 30 "$@" >"$work/$name.log" 2>&1 || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    sed 's/^/  | /' "$work/$name.log" | tail -n 30 >&2
    die "$name: the dialog without a display did not end within 30 s"
  fi
  if [ "$status" -ne 1 ] || ! grep -qF "控制台命令不需要它：rv2k --help" "$work/$name.log"; then
    sed 's/^/  | /' "$work/$name.log" | tail -n 30 >&2
    die "$name: the dialog without a display exited with status $status, not 1 with a message"
  fi
}
without_display linux-no-display "$rv2k"
stop_wine "$prefix"
without_display wine-no-display "$repo/tools/wine-run.sh" "$prefix" "$exe"
stop_wine "$prefix"

cd "$work"
step "export, Linux"
run linux-export linux export --game-dir "$lx/$game_name" --picture-dir "$lx/$pictures_name"
step "export, wine"
run wine-export windows export --game-dir "Z:$win/$game_name" --picture-dir "Z:$win/$pictures_name"

# The picture to import: the largest portrait the Linux export wrote, its first DXT block changed.
step "import, Linux"
picked=$(cd "$lx/$pictures_name" && find . -path '*人物头像/_*.dds' -printf '%s\t%p\n' |
  LC_ALL=C sort -t $'\t' -k1,1nr -k2,2 | awk -F '\t' 'NR == 1 {print $2}')
[ -n "$picked" ] || die "the export wrote no portrait picture"
dir_id=$(basename "$(dirname "$picked")" | sed -E 's/^[^0-9]*([0-9]+).*$/\1/')
file_id=$(basename "$picked" .dds | tr -d '_')
edited="改过的头像 $dir_id-$file_id.dds"
cp "$lx/$pictures_name/$picked" "$edited"
printf '\377\000\111\222\044\111\222\044\037\370\000\370\125\125\125\125' |
  dd of="$edited" bs=1 seek=128 conv=notrunc status=none
cmp -s "$edited" "$lx/$pictures_name/$picked" && die "the edit left $picked as it was"
# The same relative path on both sides, so that the manifests name the picture alike.
run linux-import linux import --game-dir "$lx/$game_name" --dds "$edited" --dir-id "$dir_id" --file-id "$file_id"
run linux-verify linux verify --game-dir "$lx/$game_name"
step "import, wine"
run wine-import windows import --game-dir "Z:$win/$game_name" --dds "$edited" --dir-id "$dir_id" --file-id "$file_id"
run wine-verify windows verify --game-dir "Z:$win/$game_name"
for side in "$lx" "$win"; do
  mkdir "$side/first import"
  cp "$side/$game_name/RES_PK/res_grp_velmar.bin"* "$side/first import/"
done

# A second import, of PNG pictures, which the import compresses to DXT itself: the PNG previews of
# the first DXT1 and the first DXT5 texture of the smallest size, as they are.
step "PNG import, Linux"
replace=()
png_ids=""
while IFS=, read -r block entry png; do
  cp "$lx/$pictures_name/$png" "预览 $block-$entry.png"
  replace+=(--replace "$block:$entry:预览 $block-$entry.png")
  png_ids+=" $block/$entry"
done < <(awk -F, 'NR > 1 && $10 != "" {print $3 * $4 "," $5 "," $1 "," $2 "," $10}' "$lx/$pictures_name/index.csv" |
  LC_ALL=C sort -t, -k1,1n -s | awk -F, '!seen[$2]++ {print $3 "," $4 "," $5}')
[ ${#replace[@]} -eq 4 ] || die "the export wrote no PNG preview of a DXT1 and of a DXT5 texture"
run linux-png-import linux import --game-dir "$lx/$game_name" "${replace[@]}"
run linux-png-verify linux verify --game-dir "$lx/$game_name"
step "PNG import, wine"
run wine-png-import windows import --game-dir "Z:$win/$game_name" "${replace[@]}"
run wine-png-verify windows verify --game-dir "Z:$win/$game_name"
step "compare"

# What must be there on both sides before "equal" means anything.
for side in "$lx" "$win"; do
  for rebuilt in "$side/first import/res_grp_velmar.bin" "$side/$game_name/RES_PK/res_grp_velmar.bin"; do
    [ -f "$rebuilt" ] && [ -f "$rebuilt.manifest" ] || die "no rebuilt archive and manifest: $rebuilt"
    cmp -s "$rebuilt" "$side/$game_name/RES_PK/res_grp.bin" && die "the import changed nothing: $rebuilt"
  done
  [ -f "$side/$pictures_name/index.html" ] && [ -f "$side/$pictures_name/index.csv" ] ||
    die "no index.html and index.csv in $side/$pictures_name"
  [ -f "$side/D/00.dat" ] && [ -d "$side/D/TAMRIN" ] || die "no work tree and 00.dat in $side/D"
done

# Every difference: files on one side only, files of another kind, files whose bytes differ.
# index.sums holds the times the pictures were written: the one file that differs by nature.
status=0
LC_ALL=C diff -rq --no-dereference --exclude=index.sums "$lx" "$win" >"$work/diff.txt" 2>&1 || status=$?
[ "$status" -le 1 ] || { cat "$work/diff.txt" >&2; die "diff failed"; }
files=$(find "$lx" -type f | wc -l)
bytes=$(du -sb "$lx" | cut -f1)
if [ "$status" -eq 0 ]; then
  step ""
  printf 'windows-e2e: equal: %d files, %d MB (game folder, picture tree, work tree; imports of %s/%s from DDS and of%s from PNG); %d s in all\n' \
    "$files" $((bytes / 1000000)) "$dir_id" "$file_id" "$png_ids" $((SECONDS - start))
  exit 0
fi

rel() { local p=${1#"$lx"/}; p=${p#"$win"/}; echo "$p"; }
count=$(wc -l <"$work/diff.txt")
echo "windows-e2e: $count difference(s) between the Linux output (L) and the wine output (W), of $files files:" >&2
shown=0
while IFS= read -r line; do
  shown=$((shown + 1))
  if [ "$shown" -gt 40 ]; then
    echo "  ... and $((count - 40)) more (all of them: keep the work folder with RV2K_E2E_KEEP=1, see diff.txt)" >&2
    break
  fi
  if [[ $line =~ ^Only\ in\ (.*):\ (.*)$ ]]; then
    dir=${BASH_REMATCH[1]}
    side=W
    [[ $dir == "$lx" || $dir == "$lx"/* ]] && side=L
    echo "  only in $side: $(rel "$dir/${BASH_REMATCH[2]}")" >&2
  elif [[ $line =~ ^Files\ (.*)\ and\ (.*)\ differ$ ]]; then
    a=${BASH_REMATCH[1]}
    b=${BASH_REMATCH[2]}
    first=$(cmp "$a" "$b" 2>&1 | head -n1 | sed -n 's/.*differ: byte \([0-9]*\).*/\1/p' || true)
    ndiff=$(cmp -l "$a" "$b" 2>/dev/null | head -n 1000000 | wc -l || true)
    [ "$ndiff" -ge 1000000 ] && ndiff="1000000 or more"
    if [ -n "$first" ]; then
      where="first difference at byte $first, $ndiff differing byte(s) within the shorter length"
    else
      where="equal within the shorter length"
    fi
    printf '  differs: %s (L %d bytes, W %d bytes; %s)\n' "$(rel "$a")" "$(stat -c %s "$a")" \
      "$(stat -c %s "$b")" "$where" >&2
    # Text files: the first differing lines.
    if ! grep -qP '\x00' "$a" "$b" 2>/dev/null; then
      diff -u --label "L/$(rel "$a")" --label "W/$(rel "$b")" "$a" "$b" | sed -n '3,14s/^/      /p' | cut -c1-200 >&2 || true
    fi
  else
    echo "  $line" >&2
  fi
done <"$work/diff.txt"
exit 1
