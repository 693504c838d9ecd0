#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds RV2K and runs every test: the release build (warnings as
# errors), the same tests under address and undefined-behaviour sanitizers, and each fuzz target
# for a short bounded time; then the Windows build, cross-built here and tested under wine
# (tools/windows.sh). The dialog's tests run on one virtual X display for the whole run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
source tools/xvfb.sh
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1 && start_xvfb 1920x1080x24; then
  echo "test: virtual display $DISPLAY"
fi

echo "== release build and tests"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

echo "== sanitizer build and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j "$jobs"

echo "== fuzzing"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
if [ -x fuzz/run_all.sh ]; then
  fuzz/run_all.sh build/fuzz "${RV2K_FUZZ_SECONDS:-20}"
fi

echo "== Windows build, tests under wine, package"
bash tools/windows.sh
echo "test: all passed"
