#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds RV2K, generates a sample game folder and exports it.
# Usage: tools/demo.sh [OUT_DIR]   (default: ./demo)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
out=${1:-demo}
mkdir -p "$out"
out=$(cd "$out" && pwd)

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)" --target rv2k make_sample_game

build/release/tools/make_sample_game --out "$out/game" --size small
export RV2K_DRIVE_D="${RV2K_DRIVE_D:-$out/D}"
status=0
build/release/src/cli/rv2k export --game-dir "$out/game" --picture-dir "$out/pictures" || status=$?
echo
echo "game folder:   $out/game/RES_PK/res_grp.bin"
echo "pictures:      $out/pictures/TAMRIN_图片"
echo "work tree:     $RV2K_DRIVE_D/TAMRIN"
exit $status
