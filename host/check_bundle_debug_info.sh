#!/usr/bin/env bash
# Checks that the bundle ships our binaries stripped and that their debug
# information can still be found: for every debug file given, "NAME.debug",
#   - the bundle holds the binary NAME;
#   - it holds no DWARF section (.debug_*) and no symbol table;
#   - a copy of the binary put beside its debug file is symbolised through its
#     .gnu_debuglink by addr2line, which checks the link's checksum: the
#     address of its first export resolves to that function's name and to a
#     source line.
# The bundle's other binaries are parts of a drop, shipped as they were given.
# Prints every difference and exits 1 when there is one, 2 on bad usage.
#
#   check_bundle_debug_info.sh OBJDUMP ADDR2LINE BUNDLE_DIR DEBUG_FILE...
set -u -o pipefail

if [ $# -lt 4 ]; then
  echo "usage: $0 OBJDUMP ADDR2LINE BUNDLE_DIR DEBUG_FILE..." >&2
  exit 2
fi
objdump=$1 addr2line=$2 bundle=$3
shift 3
[ -d "$bundle" ] || { echo "no bundle folder $bundle" >&2; exit 2; }

source "$(dirname "$0")/check_support.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for debug_file in "$@"; do
  [ -r "$debug_file" ] || { echo "cannot read $debug_file" >&2; exit 2; }
done

# Prints "NAME ADDRESS" for the export with the lowest name index: the name
# from the name table and its address (image base + RVA) from the address
# table, matched by ordinal.
first_export() {
  local name base rva
  read -r name base rva < <(awk '
    /^ImageBase/ { base = $2 }
    /^Export Address Table -- Ordinal Base/ { table = "address"; next }
    /^\[Ordinal\/Name Pointer\] Table/ { table = "name"; next }
    NF == 0 { table = "" }
    table == "address" && /Export RVA/ { gsub(/[][]/, " "); rva[$1] = $4 }
    table == "name" && name == "" { gsub(/[][]/, " "); ordinal = $1; name = $2 }
    END { if (name != "" && (ordinal in rva)) print name, base, rva[ordinal] }')
  [ -n "${rva:-}" ] && printf '%s 0x%x\n' "$name" $((0x$base + 0x$rva))
}

binaries=0
for debug_file in "$@"; do
  name=$(basename "$debug_file" .debug)
  binary=$bundle/$name
  if [ ! -e "$binary" ]; then
    fail "$name: not in the bundle"
    continue
  fi
  binaries=$((binaries + 1))
  sections=$("$objdump" -h "$binary") || { fail "$name: $objdump cannot read it"; continue; }
  debug_sections=$(awk '$2 ~ /^\.debug_/ { printf " %s", $2 }' <<<"$sections")
  [ -z "$debug_sections" ] || fail "$name: ships debug sections:$debug_sections"
  grep -q ' \.gnu_debuglink ' <<<"$sections" || fail "$name: no .gnu_debuglink section"
  "$objdump" -t "$binary" | grep -q '^no symbols$' || fail "$name: ships a symbol table"

  read -r export address < <("$objdump" -p "$binary" | first_export)
  if [ -z "${address:-}" ]; then
    fail "$name: no export to symbolise"
    continue
  fi
  mkdir "$work/$name"
  cp "$binary" "$debug_file" "$work/$name/"
  mapfile -t lines < <("$addr2line" -f -e "$work/$name/$name" "$address")
  [ "${lines[0]:-}" = "$export" ] ||
    fail "$name: $address symbolised as '${lines[0]:-}', expected $export"
  [[ "${lines[1]:-}" =~ \.cc:[1-9][0-9]*$ ]] ||
    fail "$name: $address ($export) has no source line: '${lines[1]:-}'"
done

finish_checks "the binaries of $bundle" \
  "$binaries binaries stripped, each symbolised through its debug link"
