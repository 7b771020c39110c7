#!/usr/bin/env bash
# End-to-end test of the main job: `velmo-peer demo` runs this tree's bundle
# and plays the Dart side; the test checks the exit status, the replies in the
# transcript and the screenshot. VELMO_PEER is the native tool (which runs
# velmo.exe under Wine), or the Windows tree's velmo-peer.exe, which runs
# under Wine itself and takes no screenshot.
#   demo_end_to_end_test.sh VELMO_PEER BUNDLE_DIR OUTPUT_DIR
set -uo pipefail

tool=$1
bundle=$2
out=$3
root=$(cd "$(dirname "$0")/../.." && pwd)

fail() {
  echo "demo_end_to_end: $*" >&2
  exit 1
}

[ -x "$tool" ] || fail "no native velmo-peer at $tool; build the native tree" \
  "first (cmake --preset native && cmake --build --preset native --target" \
  "velmo-peer), or point this tree's VELMO_PEER_TOOL at one"
[ -f "$bundle/velmo.exe" ] || fail "no bundle at $bundle; build the target bundle"

# tools/test.sh has started Wine and a display; started alone, start them here
# and stop only the display afterwards (the wineserver may be shared).
source "$root/tools/wine-keep-alive.sh"
if [ -z "${DISPLAY:-}" ]; then
  velmo_wine_up
  trap '[ -n "$velmo_xvfb_pid" ] && kill "$velmo_xvfb_pid" 2>/dev/null' EXIT
fi

rm -rf "$out"
mkdir -p "$out"
transcript=$out/transcript.txt
png=$out/velmo.png

if [[ $tool == *.exe ]]; then
  "$root/tools/wine-run" "$tool" demo --bundle "Z:$bundle" --timeout 150 \
    >"$transcript" 2>"$out/stderr.txt"
  status=$?
  png=
else
  "$tool" demo --bundle "$bundle" --screenshot "$png" --timeout 150 \
    >"$transcript" 2>"$out/stderr.txt"
  status=$?
fi
cat "$transcript"
[ "$status" -eq 0 ] || fail "velmo-peer demo exited with $status" \
  "(stderr: $(tail -n 5 "$out/stderr.txt"))"

expect() {
  grep -qF -- "$1" "$transcript" || fail "the transcript lacks: $1"
}
# The first initializeCore finds no apps; the second lists the named app
# before the default one.
expect '  reply:   ok: []'
expect '  apps:    velmo-secondary, __FIRAPP_DEFAULT'
expect '  reply:   ok: {"response":["__FIRAPP_DEFAULT",'
expect '  reply:   ok: {"response":["velmo-secondary",'
expect '  reply:   error: "options-from-resource-unavailable", '
[ "$(grep -c '^  reply:   ok: null$' "$transcript")" -eq 3 ] ||
  fail "expected [null] for the two settings and delete"
expect 'event window_shown'
expect 'heartbeats-velmo-secondary ('
expect 'flutter-fire-core/3.15.2'
expect 'unanswered: none'
expect 'event engine_destroyed'
expect 'velmo.exe: exit code 0'
[ "$(tail -n 1 "$transcript")" = "demo: ok" ] || fail "the last line is not 'demo: ok'"

if [ -z "$png" ]; then
  echo "demo_end_to_end: ok"
  exit 0
fi

# The screenshot: a PNG of the window's size, with more than a blank screen.
[ -s "$png" ] || fail "no screenshot at $png"
[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
  fail "$png is not a PNG"
size=$(sed -n 's/^screenshot: .* (\([0-9]*x[0-9]*\) at .*/\1/p' "$transcript")
[ -n "$size" ] || fail "the transcript gives no screenshot size"
[ "$(identify -format '%wx%h' "$png")" = "$size" ] ||
  fail "$png is not $size"
colours=$(identify -format '%k' "$png")
[ "$colours" -gt 16 ] || fail "$png holds only $colours colours"
echo "demo_end_to_end: ok ($size, $colours colours)"
