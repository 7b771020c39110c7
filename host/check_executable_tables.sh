#!/usr/bin/env bash
# Checks the export and import tables of velmo.exe against the sources:
#   - the export table holds exactly the built-in plugin's registration
#     function (FirebaseCorePluginCApiRegisterWithRegistrar);
#   - the names imported from flutter_windows.dll are exactly the engine
#     functions declared (FLUTTER_EXPORT) in engine_client/flutter_windows.h;
#   - from each plugin library of host/plugin_list.txt exactly one name is
#     imported: the registration function of that library's row;
#   - nothing is imported from any other library than these, the engine and
#     the Win32 and C runtime libraries the host uses.
# Prints every difference and exits 1 when there is one, 2 on bad usage.
#
#   check_executable_tables.sh OBJDUMP VELMO_EXE FLUTTER_WINDOWS_H PLUGIN_LIST
set -u -o pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 OBJDUMP VELMO_EXE FLUTTER_WINDOWS_H PLUGIN_LIST" >&2
  exit 2
fi
objdump=$1 executable=$2 engine_header=$3 plugin_list=$4
for file in "$executable" "$engine_header" "$plugin_list"; do
  [ -r "$file" ] || { echo "cannot read $file" >&2; exit 2; }
done

readonly expected_export=FirebaseCorePluginCApiRegisterWithRegistrar
readonly engine_library=flutter_windows.dll
readonly engine_function_count=30
readonly plugin_library_count=26
# Win32 and the C runtime, compared without case.
readonly platform_libraries="advapi32.dll kernel32.dll msvcrt.dll ole32.dll
shcore.dll user32.dll"

source "$(dirname "$0")/check_support.sh"

# Prints the lines only in the first sorted list (prefixed "missing") and
# only in the second (prefixed "extra"); fails when there are any.
compare_sets() {
  local what=$1 expected=$2 actual=$3 line
  while IFS= read -r line; do
    [ -n "$line" ] && fail "$what: missing $line"
  done < <(comm -23 <(echo "$expected") <(echo "$actual"))
  while IFS= read -r line; do
    [ -n "$line" ] && fail "$what: extra $line"
  done < <(comm -13 <(echo "$expected") <(echo "$actual"))
}

tables=$("$objdump" -p "$executable") || { echo "$objdump failed" >&2; exit 2; }

# ---- What the executable holds -----------------------------------------------

# Export names: the lines after "[Ordinal/Name Pointer] Table" up to a blank
# line, each "[   0] Name".
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
               on && NF == 0 { on = 0 }
               on { print $NF }' <<<"$tables" | sort)

# Imports as "library<TAB>name": each "DLL Name: x" starts a library, whose
# names follow as "<vma> <hint> <name>" lines.
imports=$(awk '/^[ \t]*DLL Name: / { library = tolower($3); next }
               /^[ \t]*vma:/ { next }
               NF == 0 { next }
               library != "" && /^[ \t]*[0-9a-f]+[ \t]+[0-9]+[ \t]+[A-Za-z_]/ {
                 print library "\t" $3
               }
               /^The Function Table|^There is an export table/ { library = "" }
              ' <<<"$tables" | sort -u)
[ -n "$imports" ] || fail "no imports found in the objdump output"

imported_from() {
  awk -F '\t' -v library="$1" '$1 == library { print $2 }' <<<"$imports" | sort
}

# ---- What the sources say --------------------------------------------------------

# The function name of every FLUTTER_EXPORT declaration (which may span
# lines), leaving out preprocessor lines and comments.
engine_functions=$(grep -v '^[[:space:]]*#' "$engine_header" |
  sed 's|//.*$||' | tr '\n' ' ' |
  grep -oE 'FLUTTER_EXPORT[^;{}()]*\(' |
  sed -E 's/[[:space:]]*\($//; s/.*[^A-Za-z0-9_]//' | sort)

# The plugin list's rows as "registrar function library", without comments
# and blank lines; the library rows as "library<TAB>function".
list_rows=$(grep -v '^[[:space:]]*#' "$plugin_list" | awk 'NF { print $1, $2, $3 }')
plugin_rows=$(awk '$3 != "built-in" { print $3 "\t" $2 }' <<<"$list_rows" | sort)
built_in_functions=$(awk '$3 == "built-in" { print $2 }' <<<"$list_rows")

# The sources themselves must give the expected counts, so that a parsing
# slip cannot make the comparison vacuous.
count() { [ -z "$1" ] && echo 0 || wc -l <<<"$1"; }
[ "$(count "$engine_functions")" -eq "$engine_function_count" ] ||
  fail "$engine_header declares $(count "$engine_functions") engine functions, not $engine_function_count"
[ "$(count "$plugin_rows")" -eq "$plugin_library_count" ] ||
  fail "$plugin_list names $(count "$plugin_rows") plugin libraries, not $plugin_library_count"
[ "$built_in_functions" = "$expected_export" ] ||
  fail "$plugin_list: the built-in row's function is '$built_in_functions', not $expected_export"

# ---- The comparisons -----------------------------------------------------------

compare_sets "export table" "$expected_export" "$exports"
compare_sets "imports from $engine_library" "$engine_functions" \
  "$(imported_from "$engine_library")"

while IFS=$'\t' read -r library function; do
  [ -n "$library" ] || continue
  compare_sets "imports from $library" "$function" "$(imported_from "$library")"
done <<<"$plugin_rows"

expected_libraries=$( (echo "$engine_library"; cut -f1 <<<"$plugin_rows";
  tr ' ' '\n' <<<"$platform_libraries") | grep -v '^$' | sort -u)
unexpected=$(comm -13 <(echo "$expected_libraries") \
  <(cut -f1 <<<"$imports" | sort -u))
for library in $unexpected; do
  fail "imports from an unexpected library $library: $(imported_from "$library" | tr '\n' ' ')"
done

finish_checks "the tables of $executable" \
  "1 export, $engine_function_count engine imports, $plugin_library_count plugin imports"
