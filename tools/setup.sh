#!/usr/bin/env bash
# Installs everything a fresh Debian machine lacks to build and test the
# project. Safe to run again: it only installs what is missing, and needs root
# only when something must be installed.
#
# Versions come from what is installed: libclang-rt-N-dev for clang's major
# version N, and the flatbuffers source of flatc's own Debian version, fetched
# through a deb-src entry made from the system's own apt sources.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential
  cmake
  ninja-build
  pkg-config
  python3
  g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64
  wine64
  xvfb
  x11-utils
  imagemagick
  icoutils
  flatbuffers-compiler
  libflatbuffers-dev
  nlohmann-json3-dev
  googletest
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libmsgpack-cxx-dev
  clang
  lld
  clang-format
  dpkg-dev
  # The release: the MSI (wixl, msibuild), its checks (msiinfo, msiextract,
  # olefile), a held clock for reproducible MSIs, signing.
  wixl
  msitools
  python3-olefile
  faketime
  osslsigncode
  openssl
)

fail() {
  echo "setup: $*" >&2
  exit 1
}

require_root() {
  [ "$(id -u)" -eq 0 ] || fail "must run as root to $*"
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

apt_updated=
apt_update() {
  if [ -z "$apt_updated" ]; then
    apt-get update -qq
    apt_updated=1
  fi
}

install_missing() {
  local missing=() package
  for package in "$@"; do
    installed "$package" || missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  require_root "install ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_update
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

install_missing "${packages[@]}"

# The sanitizer and fuzzer runtimes of the installed clang.
clang_major=$(clang -dumpversion | cut -d. -f1)
[[ "$clang_major" =~ ^[0-9]+$ ]] || fail "cannot tell clang's major version"
install_missing "libclang-rt-$clang_major-dev"

# ---- The flatbuffers source for the Windows build ----------------------------
# Debian's source package of flatc's version, unpacked under third_party/
# (ignored by git). It is unpacked into a temporary folder beside its place and
# moved there whole, with its version inside, so an interrupted run leaves no
# folder that looks done.

readonly src_list=/etc/apt/sources.list.d/velmo-src.list
readonly src_sources=/etc/apt/sources.list.d/velmo-src.sources

# Prints a deb-src twin of every enabled deb entry of the one-line source
# files given.
one_line_source_twins() {
  awk '$1 == "deb" { $1 = "deb-src"; print }' "$@"
}

# Prints a deb-src twin of every enabled stanza of type deb of the deb822
# files given: the same fields (URIs, Suites, Components, Signed-By with an
# inline key's continuation lines, ...) under "Types: deb-src".
deb822_source_twins() {
  awk '
    function flush() {
      if (stanza != "" && has_deb && !disabled) printf "%s\n", stanza
      stanza = ""; has_deb = 0; disabled = 0
    }
    FNR == 1 { flush() }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    tolower($1) == "types:" {
      for (i = 2; i <= NF; ++i) if ($i == "deb") has_deb = 1
      stanza = stanza "Types: deb-src\n"
      next
    }
    tolower($1) == "enabled:" && tolower($2) == "no" { disabled = 1 }
    { stanza = stanza $0 "\n" }
    END { flush() }
  ' "$@"
}

# Makes the source package findable: when apt knows no source of flatbuffers,
# adds the deb-src twins of the system's own entries and updates the lists.
ensure_flatbuffers_source_known() {
  if apt-cache showsrc flatbuffers 2>/dev/null | grep -q '^Package:'; then
    return 0
  fi
  require_root "add deb-src entries to apt's sources"
  local one_line=() deb822=() file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && [ "$file" != "$src_list" ] && one_line+=("$file")
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && [ "$file" != "$src_sources" ] && deb822+=("$file")
  done
  local twins_list='' twins_sources=''
  ((${#one_line[@]})) && twins_list=$(one_line_source_twins "${one_line[@]}")
  ((${#deb822[@]})) && twins_sources=$(deb822_source_twins "${deb822[@]}")
  [ -n "$twins_list$twins_sources" ] || fail "apt's sources name no deb entry to make a deb-src entry from"
  rm -f "$src_list" "$src_sources"
  [ -z "$twins_list" ] || printf '%s\n' "$twins_list" >"$src_list"
  [ -z "$twins_sources" ] || printf '%s\n' "$twins_sources" >"$src_sources"
  apt_updated=
  apt_update
  apt-cache showsrc flatbuffers 2>/dev/null | grep -q '^Package:' ||
    fail "apt still knows no source package flatbuffers"
}

readonly fb_dir=third_party/flatbuffers
readonly fb_version_file=$fb_dir/.debian-version
fb_package_version=$(dpkg-query -W -f='${Version}' flatbuffers-compiler)
if [ "$(cat "$fb_version_file" 2>/dev/null)" != "$fb_package_version" ]; then
  ensure_flatbuffers_source_known
  mkdir -p third_party
  tmp=$(mktemp -d third_party/.flatbuffers.XXXXXX)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && apt-get source --download-only -qq "flatbuffers=$fb_package_version")
  upstream_version=${fb_package_version%-*}
  upstream_version=${upstream_version#*:}
  mkdir "$tmp/flatbuffers"
  tar -xf "$tmp"/flatbuffers_"$upstream_version".orig.tar.* -C "$tmp/flatbuffers" \
    --strip-components=1
  [ -f "$tmp/flatbuffers/include/flatbuffers/flatbuffers.h" ] ||
    fail "the flatbuffers source package holds no include/flatbuffers/flatbuffers.h"
  echo "$fb_package_version" >"$tmp/flatbuffers/.debian-version"
  rm -rf "$fb_dir"
  mv "$tmp/flatbuffers" "$fb_dir"
  rm -rf "$tmp"
  trap - EXIT
fi
echo "setup: done"
