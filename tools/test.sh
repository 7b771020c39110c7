#!/usr/bin/env bash
# Sets up a fresh machine (installs only what is missing), builds the native
# tree, the Windows tree and the Windows tree of the second compiler (clang),
# each with warnings as errors, and what the benchmark command builds; then
# runs the tests: every native test under AddressSanitizer and UBSan with each
# fuzz target replaying its seed corpus, every Windows test under Wine (one
# Wine start per test executable), then the same tests of the clang tree.
# Here every test must run: a test that skips fails (VELMO_NO_SKIPS).
set -euo pipefail
cd "$(dirname "$0")/.."
export VELMO_NO_SKIPS=1

bash tools/setup.sh

cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset windows >/dev/null
cmake --build --preset windows
cmake --preset windows-clang >/dev/null
cmake --build --preset windows-clang
# What tools/bench.sh builds (the optimised native tree's benchmark), so that
# the benchmark command keeps working; nothing is timed here.
bash tools/bench.sh --build-only

ctest --preset native

source tools/wine-keep-alive.sh
trap velmo_wine_down EXIT
velmo_wine_up
ctest --preset windows
ctest --preset windows-clang
