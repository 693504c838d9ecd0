#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while and fails if any of them finds a crash.
#   fuzz/run_all.sh BUILD_DIR SECONDS_EACH
# Each target starts from its committed seeds (fuzz/corpus/<target>/) and grows a corpus in a
# temporary folder, so the committed seeds stay as they are. A crash leaves its input in that
# folder, and the script prints where. (The committed seeds alone are also replayed by ctest in the
# ordinary builds, as the tests fuzz_corpus.<corpus>.)
set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS_EACH" >&2
  exit 2
fi
build_dir=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/rv2k-fuzz.XXXXXX")

targets=(lwc_decode_fuzzer lwc_roundtrip_fuzzer layout_fuzzer preview_fuzzer user_picture_fuzzer mod_file_fuzzer
  archive_reader_fuzzer export_fuzzer)
failed=0
passed=0
for target in "${targets[@]}"; do
  exe="$build_dir/fuzz/$target"
  if [ ! -x "$exe" ]; then
    echo "$target: not built in $build_dir (cmake --preset fuzz && cmake --build --preset fuzz)" >&2
    failed=$((failed + 1))
    continue
  fi
  seeds="$here/corpus/${target%_fuzzer}"
  corpus="$work/$target/corpus"
  mkdir -p "$corpus"
  log="$work/$target/log.txt"
  echo "== $target: ${seconds}s"
  "$exe" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/$target/" -print_final_stats=1 >"$log" 2>&1
  status=$?
  tail -n 3 "$log"
  if [ $status -ne 0 ]; then
    echo "$target: FAILED (exit $status); log and crash input in $work/$target/" >&2
    grep -E "ERROR|SUMMARY|Test unit written" "$log" >&2 || true
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ $failed -eq 0 ] || exit 1
rm -rf "$work"
