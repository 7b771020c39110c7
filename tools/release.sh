#!/usr/bin/env bash
# The release: sets up what is missing, builds the Windows tree's bundle if
# needed (with the drop of real parts when the tree was configured with one,
# see README.md), and writes into build/release/:
#   velmo-<version>-x64.msi             the per-user installer
#   velmo-<version>-x64-debug.tar.xz    the debug files of our binaries
# The version is project(VERSION) of CMakeLists.txt. With VELMO_SIGN_CERT (a
# PEM certificate, chain allowed) and VELMO_SIGN_KEY (its PEM private key) in
# the environment, our binaries and the MSI are signed; otherwise the release
# is unsigned and says so. Two runs on one commit give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

cmake --preset windows -DVELMO_RELEASE_DIR="$PWD/build/release" >/dev/null
cmake --build --preset windows --target release
