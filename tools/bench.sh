#!/usr/bin/env bash
# Builds the optimised native tree and runs the message benchmarks; the last
# table gives each case as a ratio to a memcpy of 1 MiB measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench --target message_benchmark
build/bench/core_plugin/message_benchmark "$@"
