#!/usr/bin/env bash
# Two clean builds of one commit in two folders give the same release: a
# second Windows tree is configured from the same sources in another folder
# and its bundle built; every binary of the two bundles, and every debug file
# of ours, compares equal byte for byte; then each bundle is made into an MSI
# and a debug archive, and the two MSIs' tables (msiinfo export), embedded
# files (msiextract) and bytes, and the two archives, compare equal.
#   reproducible_test.sh SOURCE_DIR TREE WORK_DIR NATIVE_TREE VERSION EPOCH DEBUG_FILE...
# DEBUG_FILE: the debug files of this tree's bundle binaries, by path.
set -uo pipefail
if [ $# -lt 7 ]; then
  echo "usage: $0 SOURCE_DIR TREE WORK_DIR NATIVE_TREE VERSION EPOCH DEBUG_FILE..." >&2
  exit 2
fi
src=$1 tree=$2 work=$3 native_tree=$4 version=$5 epoch=$6
shift 6
debug_files=("$@")

fail() {
  echo "reproducible_test: FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
other=$work/tree
echo "reproducible_test: building a second tree in $other"
# At this tree's commit time, which it took when it was configured.
SOURCE_DATE_EPOCH=$epoch cmake -S "$src" -B "$other" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_NATIVE_BINARY_DIR="$native_tree" \
  >"$work/configure.txt" 2>&1 || fail "configure: $(tail -n 20 "$work/configure.txt")"
cmake --build "$other" --target bundle >"$work/build.txt" 2>&1 ||
  fail "build: $(tail -n 20 "$work/build.txt")"

# The bundles, byte for byte.
differences=$(diff -r "$tree/bundle" "$other/bundle" 2>&1)
[ -z "$differences" ] || fail "the bundles differ: $differences"
binaries=$(find "$tree/bundle" -name '*.exe' -o -name '*.dll' | wc -l)
# The debug files, at the same place in each tree.
other_debug_files=()
for file in "${debug_files[@]}"; do
  twin=$other/${file#"$tree"/}
  cmp -s "$file" "$twin" || fail "the debug files $file and $twin differ"
  other_debug_files+=("$twin")
done
echo "reproducible_test: $binaries binaries and ${#debug_files[@]} debug files are the same"

release() {
  python3 "$src/host/installer/make_release.py" --bundle "$1/bundle" \
    --version "$version" --epoch "$epoch" --output "$2" --debug-files "${@:3}" \
    >"$2.txt" 2>&1 || fail "make_release: $(cat "$2.txt")"
}
unset VELMO_SIGN_CERT VELMO_SIGN_KEY
release "$tree" "$work/release-1" "${debug_files[@]}"
release "$other" "$work/release-2" "${other_debug_files[@]}"
msi1=$work/release-1/velmo-$version-x64.msi
msi2=$work/release-2/velmo-$version-x64.msi
for msi in "$msi1" "$msi2"; do
  mkdir -p "$msi.tables" "$msi.files"
  for table in $(msiinfo tables "$msi" 2>/dev/null); do
    msiinfo export "$msi" "$table" >"$msi.tables/$table" 2>/dev/null
  done
  (cd "$msi.files" && msiextract "$msi" >/dev/null 2>&1) || fail "msiextract $msi"
done
[ "$(ls "$msi1.tables" | wc -l)" -gt 10 ] || fail "msiinfo read no tables"
differences=$(diff -r "$msi1.tables" "$msi2.tables")
[ -z "$differences" ] || fail "the MSIs' tables differ: $differences"
differences=$(diff -r "$msi1.files" "$msi2.files")
[ -z "$differences" ] || fail "the MSIs' files differ: $differences"
cmp -s "$msi1" "$msi2" || fail "the MSIs' tables and files agree, but their bytes differ"
archive=velmo-$version-x64-debug.tar.xz
cmp -s "$work/release-1/$archive" "$work/release-2/$archive" || fail "the debug archives differ"
echo "reproducible_test: the two MSIs and debug archives are byte-identical"
echo "reproducible_test: ok"
