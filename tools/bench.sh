#!/usr/bin/env bash
# Builds the optimised native tree and runs the message benchmarks; the last
# table gives each case as a ratio to a memcpy of 1 MiB measured in the same run.
#
# Then the start-up benchmark: builds the Windows tree's bundle and times,
# under Wine with one persistent wineserver, the bundle's velmo.exe from its
# start to its window being shown, phase by phase (what the stand-in engine
# takes and what the host takes), and its memory with the window up, in turn
# with a bare Win32 window, that window plus the libraries of the plugin
# table, and that again making the system calls of the host's way of
# starting (VELMO_STARTUP_RUNS rounds, 21 by default; README.md says how to
# read the report). Run it on a quiet machine: other load widens the spread.
#
#   tools/bench.sh [message benchmark options]
#   tools/bench.sh --build-only    builds what the benchmarks run, runs nothing
#                                  (the test command does, so that this
#                                  command cannot break unnoticed)
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=
if [ "${1:-}" = --build-only ]; then
  build_only=1
  shift
fi

cmake --preset bench >/dev/null
cmake --build --preset bench --target message_benchmark
cmake --preset windows >/dev/null
cmake --build --preset windows --target bundle startup_yardsticks \
  startup_benchmark
[ -z "$build_only" ] || exit 0

build/bench/core_plugin/message_benchmark "$@"

# ---- Start-up ----------------------------------------------------------------
source tools/wine-keep-alive.sh
trap velmo_wine_down EXIT
velmo_wine_up
# Each yardstick starts from a folder of its own laid out as the bundle is.
yardsticks=build/windows/startup_yardsticks
timeout 3600 "$velmo_wine" \
  build/windows/host/startup_benchmark/startup_benchmark.exe \
  --runs="${VELMO_STARTUP_RUNS:-21}" \
  "$yardsticks/bare_window/bare_window.exe" \
  "$yardsticks/bare_window_with_libraries/bare_window_with_libraries.exe" \
  "$yardsticks/bare_window_with_host_calls/bare_window_with_host_calls.exe" \
  build/windows/bundle/velmo.exe
