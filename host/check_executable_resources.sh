#!/usr/bin/env bash
# Checks the resources of velmo.exe with tools this project did not write:
# icoutils (wrestool, icotool) take them out of the executable, Python's XML
# parser reads the manifest.
#   - the one icon group is 101, holding 16, 32, 48, 64, 128 and 256-pixel
#     square icons at 32 bits per pixel;
#   - the process manifest asks for the invoker's execution level without UI
#     access, per-monitor DPI awareness version 2 (PerMonitorV2) and declares
#     Windows 10 as a supported system.
# (The version resource is read through Windows' own version functions by
# velmo_resources_test.) Prints every difference and exits 1 when there
# is one, 2 on bad usage.
#
#   check_executable_resources.sh VELMO_EXE
set -u -o pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 VELMO_EXE" >&2
  exit 2
fi
executable=$1
[ -r "$executable" ] || { echo "cannot read $executable" >&2; exit 2; }
for tool in wrestool icotool python3; do
  command -v "$tool" >/dev/null || { echo "$tool not found: run tools/setup.sh" >&2; exit 2; }
done

source "$(dirname "$0")/check_support.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

listing=$(wrestool -l "$executable") || { echo "wrestool cannot read $executable" >&2; exit 2; }

# ---- The icon ------------------------------------------------------------------

readonly expected_icons="16x16 32bpp
32x32 32bpp
48x48 32bpp
64x64 32bpp
128x128 32bpp
256x256 32bpp"

icon_groups=$(grep -oE -- '--type=14 --name=[^ ]+' <<<"$listing" |
  sed 's/.*--name=//' | tr '\n' ' ' | sed 's/ $//')
[ "$icon_groups" = 101 ] ||
  fail "icon groups: expected exactly 101, found: ${icon_groups:-none}"

if wrestool -x --type=14 --name=101 "$executable" >"$work/group101.ico" 2>/dev/null &&
  [ -s "$work/group101.ico" ]; then
  if icons=$(icotool -l "$work/group101.ico"); then
    actual_icons=$(sed -nE \
      's/^--icon .*--width=([0-9]+) --height=([0-9]+) --bit-depth=([0-9]+).*/\1x\2 \3bpp/p' \
      <<<"$icons" | sort -n -t x -k 1,1)
    [ "$(grep -c -- '^--' <<<"$icons")" -eq "$(grep -c . <<<"$actual_icons")" ] ||
      fail "icon group 101 holds entries that are not icons: $icons"
    [ "$actual_icons" = "$expected_icons" ] ||
      fail "icon group 101 holds [$(tr '\n' ',' <<<"$actual_icons")]," \
        "expected [$(tr '\n' ',' <<<"$expected_icons")]"
  else
    fail "icotool cannot read icon group 101"
  fi
else
  fail "no icon group 101 to extract"
fi

# ---- The manifest ----------------------------------------------------------------

# Type 24 (RT_MANIFEST), name 1: the manifest the loader reads at process
# creation.
if wrestool -x --raw --type=24 --name=1 "$executable" >"$work/manifest.xml" 2>/dev/null &&
  [ -s "$work/manifest.xml" ]; then
  # Exits with the number of differences it printed.
  python3 - "$work/manifest.xml" <<'PYTHON'

import sys
import xml.etree.ElementTree as ElementTree

ASM_V2 = "urn:schemas-microsoft-com:asm.v2"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"

try:
    root = ElementTree.parse(sys.argv[1]).getroot()
except ElementTree.ParseError as error:
    print(f"FAIL: the manifest is not well-formed XML: {error}")
    sys.exit(1)

problems = []
levels = [e for ns in (ASM_V2, ASM_V3)
          for e in root.iter(f"{{{ns}}}requestedExecutionLevel")]
if len(levels) != 1:
    problems.append(f"{len(levels)} requestedExecutionLevel elements, expected 1")
else:
    level = levels[0].attrib
    if level.get("level") != "asInvoker":
        problems.append(f"execution level {level.get('level')!r}, expected 'asInvoker'")
    if level.get("uiAccess", "false") != "false":
        problems.append(f"uiAccess {level.get('uiAccess')!r}, expected 'false'")

awareness = [e for e in root.iter(f"{{{SETTINGS_2016}}}dpiAwareness")]
if len(awareness) != 1:
    problems.append(f"{len(awareness)} dpiAwareness elements, expected 1")
else:
    # The system takes the first value of the list that it knows.
    first = (awareness[0].text or "").split(",")[0].strip().lower()
    if first != "permonitorv2":
        problems.append(f"DPI awareness {awareness[0].text!r}, expected PerMonitorV2 first")

systems = [e.attrib.get("Id", "").lower()
           for e in root.iter(f"{{{COMPATIBILITY}}}supportedOS")]
if WINDOWS_10 not in systems:
    problems.append(f"supported systems {systems}, expected Windows 10 {WINDOWS_10}")

for problem in problems:
    print(f"FAIL: manifest: {problem}")
sys.exit(len(problems))
PYTHON
  failures=$((failures + $?))
else
  fail "no manifest resource (type 24, name 1)"
fi

finish_checks "the resources of $executable" \
  "icon group 101 with six 32-bit icons; manifest asInvoker, PerMonitorV2, Windows 10"
