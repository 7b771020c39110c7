#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine lacks to build and test the project.
# Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config python3
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine64 xvfb x11-utils imagemagick
  flatbuffers-compiler libflatbuffers-dev nlohmann-json3-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The flatbuffers library source for the Windows build: Debian's source package of the same
# version as flatc, unpacked under third_party/ (ignored by git).
fb_dir=third_party/flatbuffers
if [ ! -f "$fb_dir/include/flatbuffers/flatbuffers.h" ]; then
  if ! grep -rqs 'deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    cat > /etc/apt/sources.list.d/velmo-src.sources <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    apt-get update -qq
  fi
  version=$(dpkg-query -W -f='${Version}' flatbuffers-compiler | sed 's/-[^-]*$//')
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get source --download-only -qq "flatbuffers=$(dpkg-query -W -f='${Version}' flatbuffers-compiler)")
  mkdir -p "$fb_dir"
  tar -xf "$tmp"/flatbuffers_"$version".orig.tar.* -C "$fb_dir" --strip-components=1
  rm -rf "$tmp"
fi
echo "setup: done"
