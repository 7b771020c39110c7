#!/usr/bin/env bash
# Sets up a fresh machine (installs only what is missing), builds the Windows
# and the native tree, and runs every test: the native tests under
# AddressSanitizer and UBSan with each fuzz target replaying its seed corpus,
# then the Windows tests under Wine (one Wine start per test executable).
# Here every test must run: a test that skips fails (VELMO_NO_SKIPS).
set -euo pipefail
cd "$(dirname "$0")/.."
export VELMO_NO_SKIPS=1

bash tools/setup.sh

cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset windows >/dev/null
cmake --build --preset windows

ctest --preset native

source tools/wine-env.sh
trap velmo_wine_down EXIT
velmo_wine_up
ctest --preset windows
