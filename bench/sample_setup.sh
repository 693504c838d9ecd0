# What the benchmarks on the full-size sample game share. Sourced once `build` names the build
# folder; defines:
#   bench_work NAME        checks that rv2k and make_sample_game are built ($rv2k, $gen), makes the
#                          work folder $work (removed at exit) and puts the work tree (drive D) in it;
#   bench_exported_sample  generates the full sample game (seed 7) into $work/game and exports it to
#                          $work/pics (status 3, some entries skipped, is fine).
bench_work() {
  rv2k=$build/src/cli/rv2k
  gen=$build/tools/make_sample_game
  for exe in "$rv2k" "$gen"; do
    [ -x "$exe" ] || { echo "missing $exe: build the release preset first" >&2; exit 1; }
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/rv2k_$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  export RV2K_DRIVE_D="$work/D"
}

bench_exported_sample() {
  "$gen" --out "$work/game" --size full --seed 7 >/dev/null
  local status=0
  "$rv2k" export --game-dir "$work/game" --picture-dir "$work/pics" >/dev/null 2>"$work/export.err" || status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    cat "$work/export.err" >&2
    echo "export failed with status $status" >&2
    exit 1
  fi
}
