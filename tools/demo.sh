#!/usr/bin/env bash
# The main job: sets up what is missing, builds velmo-peer (native tree) and
# the bundle (Windows tree), then runs the bundle's velmo.exe under Wine with
# velmo-peer playing the Dart side of its start-up. velmo-peer prints the
# conversation (each firebase_core request and reply in the value notation),
# the engine's state and the apps' heartbeat files, saves the window's picture
# in build/demo/velmo.png, closes the window and reports velmo.exe's exit code.
# Exits 0 only when every step went as expected. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

cmake --preset native >/dev/null
cmake --build --preset native --target velmo-peer
cmake --preset windows >/dev/null
cmake --build --preset windows --target bundle

source tools/wine-keep-alive.sh
trap velmo_wine_down EXIT
velmo_wine_up

mkdir -p build/demo
build/native/stand_in/peer/velmo-peer demo \
  --bundle build/windows/bundle \
  --screenshot build/demo/velmo.png
