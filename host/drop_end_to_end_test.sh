#!/usr/bin/env bash
# A drop of parts built somewhere else, as a Velmo developer brings it: the
# stand-in engine and plugin libraries of another compiler's tree (their DLLs
# only, no import library), with a plugin's own dependency beside them, and an
# app folder of recognisable files. The test configures and builds a Windows
# tree of the product against the drop, as the README says, and checks:
#   - velmo.exe's imports resolve to the drop's DLLs (objdump), and the bundle
#     holds velmo.exe, every DLL of the drop and the app folder as data/, byte
#     for byte (empty folders too), and nothing else;
#   - the main job's demo passes against the bundle, and against the bundle
#     that `cmake --install` lays out in a fresh folder;
#   - a library that the drop imports but neither it nor Windows provides is
#     named in a warning;
#   - each broken drop of a table is refused (at configure time, or, for a
#     library that came after the configuration, when the bundle is built or
#     installed) with its own message within a minute of processor time, and
#     leaves no bundle behind; or, where the table says so, is accepted with a
#     warning.
#
#   drop_end_to_end_test.sh SOURCE_DIR STAND_IN_DROP WORK_DIR NATIVE_TREE
#                           VELMO_PEER OBJDUMP DLLTOOL
set -uo pipefail

if [ $# -ne 7 ]; then
  echo "usage: $0 SOURCE_DIR STAND_IN_DROP WORK_DIR NATIVE_TREE VELMO_PEER OBJDUMP DLLTOOL" >&2
  exit 2
fi
src=$1 stand_ins=$2 work=$3 native_tree=$4 peer=$5 objdump=$6 dlltool=$7

fail() {
  echo "drop_end_to_end: FAIL: $*" >&2
  exit 1
}
step() { echo "drop_end_to_end: $*"; }

[ -f "$stand_ins/engine/flutter_windows.dll" ] ||
  fail "no stand-in drop at $stand_ins; build this tree first"
[ -x "$peer" ] || fail "no native velmo-peer at $peer; build the native tree first"

rm -rf "$work"
mkdir -p "$work"
tree=$work/tree
drop=$work/drop

# ---- The drop ----------------------------------------------------------------

mkdir -p "$drop/engine" "$drop/plugins" "$drop/app/flutter_assets/fonts" \
  "$drop/app/flutter_assets/shaders"
cp "$stand_ins"/engine/*.dll "$drop/engine/"
cp "$stand_ins"/plugins/*.dll "$drop/plugins/"
# A library a plugin brings along; nothing imports it at start.
cp "$drop/plugins/gal_plugin.dll" "$drop/plugins/gal_media_support.dll"
printf 'velmo drop test: ICU data\n' >"$drop/app/icudtl.dat"
printf 'velmo drop test: compiled Dart app\n' >"$drop/app/app.so"
printf '{"assets":["fonts/velmo.ttf"]}\n' >"$drop/app/flutter_assets/AssetManifest.json"
head -c 4096 /dev/urandom >"$drop/app/flutter_assets/fonts/velmo.ttf"
if find "$drop" -name '*.a' -o -name '*.lib' | grep -q .; then
  fail "the drop holds import libraries"
fi

# Small DLLs the table below needs, made with clang and lld for each machine:
#   foreign_dll TARGET OUTPUT SOURCE [LINK ARGUMENTS...]
foreign_dll() {
  local target=$1 output=$2 source=$3
  shift 3
  printf '%s\n' "$source" >"$work/foreign.c"
  printf '%s\n' 'int __stdcall DllEntry(void* m, unsigned long r, void* x) { (void)m; (void)r; (void)x; return 1; }' >>"$work/foreign.c"
  clang --target="$target" -nostdlib -shared -fuse-ld=lld -Wl,--entry=DllEntry \
    -o "$output" "$work/foreign.c" "$@" || fail "clang could not make $output"
}

# A DLL whose exports are given as a module definition's EXPORTS lines (a
# forwarder: NAME=library.NAME), besides a function of its own:
#   forwarding_dll OUTPUT EXPORT_LINE...
forwarding_dll() {
  local output=$1
  shift
  printf 'EXPORTS\n  GalCodecInit\n' >"$work/forwarding.def"
  printf '  %s\n' "$@" >>"$work/forwarding.def"
  foreign_dll x86_64-w64-mingw32 "$output" \
    '__declspec(dllexport) void GalCodecInit(void) {}' "$work/forwarding.def"
}

# A library with an export name of 5,000 characters, as long C++ names are.
long_name=$(printf 'GalSymbol%.0s' $(seq 555))Z
foreign_dll x86_64-w64-mingw32 "$drop/plugins/gal_symbols.dll" \
  "__declspec(dllexport) void $long_name(void) {}"
[ "${#long_name}" -eq 4996 ] || fail "the long name has ${#long_name} characters"

# ---- Configure and build against the drop --------------------------------------

# configure ENGINE_DIR PLUGIN_DIR APP_DIR: configures the tree, each of its
# processes (the drop's check among them) within a minute of processor time;
# its output in $work/configure.txt.
configure() {
  (ulimit -t 60
   cmake -S "$src" -B "$tree" -G Ninja \
     -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
     -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DVELMO_NATIVE_BINARY_DIR="$native_tree" \
     -DVELMO_ENGINE_DIR="$1" -DVELMO_PLUGIN_DIR="$2" -DVELMO_APP_DIR="$3") \
    >"$work/configure.txt" 2>&1
}

step "configuring a Windows tree against the drop"
configure "$drop/engine" "$drop/plugins" "$drop/app" ||
  fail "configure failed: $(tail -n 20 "$work/configure.txt")"
! grep -q 'The drop of parts' "$work/configure.txt" ||
  fail "a sound drop gave warnings: $(grep -A6 'The drop of parts' "$work/configure.txt")"
step "building the bundle"
cmake --build "$tree" --target bundle >"$work/build.txt" 2>&1 ||
  fail "the build failed: $(tail -n 20 "$work/build.txt")"
bundle=$tree/bundle

# ---- The bundle --------------------------------------------------------------------

# The bundle's file list: velmo.exe, the drop's DLLs, data/ = the app folder.
expected=$( (echo velmo.exe
  (cd "$drop/engine" && ls) ; (cd "$drop/plugins" && ls)
  (cd "$drop/app" && find . -mindepth 1 | sed 's|^\./|data/|')
  echo data) | sort)
actual=$(cd "$bundle" && find . -mindepth 1 | sed 's|^\./||' | sort)
[ "$expected" = "$actual" ] ||
  fail "the bundle's files differ from the drop's: $(diff <(echo "$expected") <(echo "$actual"))"
for dll in "$drop"/engine/*.dll "$drop"/plugins/*.dll; do
  cmp -s "$dll" "$bundle/$(basename "$dll")" || fail "$(basename "$dll") changed on its way into the bundle"
done
diff -r "$drop/app" "$bundle/data" >/dev/null || fail "data/ differs from the app folder"
step "the bundle holds velmo.exe and the drop byte for byte"

# Every name velmo.exe imports from a library of the drop is that library's
# export; the engine and every plugin library are among them.
export_names() {
  "$objdump" -p "$1" | awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
                            on && NF == 0 { on = 0 }
                            on { print $NF }' | sort -u
}
imports=$("$objdump" -p "$bundle/velmo.exe" |
  awk '/^[ \t]*DLL Name: / { library = tolower($3); next }
       library != "" && /^[ \t]*[0-9a-f]+[ \t]+[0-9]+[ \t]+[A-Za-z_]/ { print library "\t" $3 }
       /^The Function Table|^There is an export table/ { library = "" }' | sort -u)
resolved=0
for dll in "$drop"/engine/*.dll "$drop"/plugins/*.dll; do
  name=$(basename "$dll")
  wanted=$(awk -F '\t' -v l="$name" '$1 == l { print $2 }' <<<"$imports" | sort -u)
  [ -n "$wanted" ] || continue
  missing=$(comm -23 <(echo "$wanted") <(export_names "$dll"))
  [ -z "$missing" ] || fail "velmo.exe imports from $name what it does not export: $missing"
  resolved=$((resolved + 1))
done
[ "$resolved" -eq 27 ] ||
  fail "velmo.exe imports from $resolved libraries of the drop, not 27 (the engine and 26 plugins)"
step "velmo.exe's imports resolve to the drop's 27 libraries"

# ---- The main job against the bundle and an installed copy -------------------------

bash "$src/stand_in/peer/demo_end_to_end_test.sh" "$peer" "$bundle" "$work/demo" \
  >"$work/demo.txt" 2>&1 || fail "the demo failed against the bundle: $(tail -n 20 "$work/demo.txt")"
step "the demo passes against the bundle"

cmake --install "$tree" --prefix "$work/installed" >"$work/install.txt" 2>&1 ||
  fail "cmake --install failed: $(tail -n 20 "$work/install.txt")"
diff -r "$bundle" "$work/installed" >/dev/null ||
  fail "the installed folder differs from the bundle: $(diff -rq "$bundle" "$work/installed")"
bash "$src/stand_in/peer/demo_end_to_end_test.sh" "$peer" "$work/installed" "$work/demo-installed" \
  >"$work/demo-installed.txt" 2>&1 ||
  fail "the demo failed against the installed folder: $(tail -n 20 "$work/demo-installed.txt")"
step "cmake --install lays out a bundle that runs the demo"

# ---- A library neither the drop nor Windows provides -----------------------------

warned=$work/warned
cp -r "$drop" "$warned"
printf 'LIBRARY "vcruntime140.dll"\nEXPORTS\n  __vcrt_velmo_probe\n' >"$work/vcruntime140.def"
"$dlltool" --input-def "$work/vcruntime140.def" --dllname vcruntime140.dll \
  --output-lib "$work/libvcruntime140.a" || fail "dlltool failed"
foreign_dll x86_64-w64-mingw32 "$warned/plugins/gal_codec.dll" \
  '__declspec(dllimport) void __vcrt_velmo_probe(void); __declspec(dllexport) void GalCodec(void) { __vcrt_velmo_probe(); }' \
  "$work/libvcruntime140.a"
configure "$warned/engine" "$warned/plugins" "$warned/app" ||
  fail "a drop needing another compiler's runtime was refused: $(tail -n 20 "$work/configure.txt")"
grep -q 'vcruntime140.dll, imported by gal_codec.dll, is neither in the drop nor part of Windows' \
  "$work/configure.txt" || fail "no warning names vcruntime140.dll: $(cat "$work/configure.txt")"
step "a library the drop lacks is named in a warning"

# ---- Broken drops ------------------------------------------------------------------

# Engine functions velmo.exe imports, from the tree's requirements.
engine_functions=$(awk '$1 == "engine" { for (i = 3; i <= NF; ++i) print $i }' \
  "$tree/drop/requirements.txt")
[ "$(wc -l <<<"$engine_functions")" -eq 30 ] || fail "the requirements name $(wc -l <<<"$engine_functions") engine functions"

# Each row: a name, the change that breaks a copy of the drop ($broken), and
# a text the refusal must hold.
break_engine_exports() {
  local source='' f
  for f in $(grep -v -e FlutterDesktopEngineReloadSystemFonts -e FlutterDesktopViewGetHWND <<<"$engine_functions"); do
    source+="__declspec(dllexport) void $f(void) {} "
  done
  foreign_dll x86_64-w64-mingw32 "$broken/engine/flutter_windows.dll" "$source"
}
break_plugin_missing() { rm "$broken/plugins/gal_plugin.dll"; }
break_registration_function() { cp "$broken/plugins/pasteboard_plugin.dll" "$broken/plugins/gal_plugin.dll"; }
break_32_bit() {
  foreign_dll i686-w64-mingw32 "$broken/plugins/gal_plugin.dll" \
    '__declspec(dllexport) void GalPluginCApiRegisterWithRegistrar(void* r) { (void)r; }'
}
break_arm64() {
  foreign_dll aarch64-w64-mingw32 "$broken/engine/flutter_windows.dll" \
    '__declspec(dllexport) void FlutterDesktopEngineCreate(void) {}'
}
break_icu_missing() { rm "$broken/app/icudtl.dat"; }
break_app_empty() { : >"$broken/app/app.so"; }
break_assets_missing() { rm -r "$broken/app/flutter_assets"; }
# Windows takes a name in any case: a folder holds one of the two.
break_case_twins() {
  foreign_dll i686-w64-mingw32 "$broken/plugins/Gal_Plugin.dll" \
    '__declspec(dllexport) void GalPluginCApiRegisterWithRegistrar(void* r) { (void)r; }'
}
break_case_across_folders() {
  cp "$broken/plugins/gal_media_support.dll" "$broken/engine/GAL_MEDIA_SUPPORT.dll"
}
add_32_bit_library() {
  foreign_dll i686-w64-mingw32 "$broken/plugins/gal_extra.dll" \
    '__declspec(dllexport) void GalExtra(void) {}'
}
add_library() { cp "$broken/plugins/gal_media_support.dll" "$broken/plugins/gal_extra.dll"; }
break_long_name_only() {
  foreign_dll x86_64-w64-mingw32 "$broken/plugins/gal_plugin.dll" \
    "__declspec(dllexport) void $long_name(void) {}"
}
# Written byte by byte: the most sections and export names a DLL can declare,
# which a reader that walks every section for every name takes hours over.
break_crafted_tables() {
  python3 "$src/cmake/velmo_pe_writer.py" "$broken/plugins/gal_plugin.dll" \
    --sections 65535 --names 65535 || fail "velmo_pe_writer.py failed"
}
forward_elsewhere() {
  forwarding_dll "$broken/plugins/gal_plugin.dll" \
    GalPluginCApiRegisterWithRegistrar=gal_elsewhere.GalPluginCApiRegisterWithRegistrar
}
forward_to_drop_without_it() {
  forwarding_dll "$broken/plugins/gal_codec.dll"
  forwarding_dll "$broken/plugins/gal_plugin.dll" \
    GalPluginCApiRegisterWithRegistrar=gal_codec.GalPluginCApiRegisterWithRegistrar
}
forward_within_the_drop() {
  cp "$broken/plugins/gal_plugin.dll" "$broken/plugins/gal_registration.dll"
  forwarding_dll "$broken/plugins/gal_plugin.dll" \
    GalPluginCApiRegisterWithRegistrar=gal_registration.GalPluginCApiRegisterWithRegistrar
}
forward_in_a_circle() {
  forwarding_dll "$broken/plugins/gal_plugin.dll" \
    GalPluginCApiRegisterWithRegistrar=gal_codec.GalPluginCApiRegisterWithRegistrar
  forwarding_dll "$broken/plugins/gal_codec.dll" \
    GalPluginCApiRegisterWithRegistrar=gal_plugin.GalPluginCApiRegisterWithRegistrar
}

# Each row: what becomes of the drop, the change that breaks a copy of it
# (made before the configuration, or after the bundle was built for a refusal
# when it is built again or installed), and a text the refusal or warning must
# hold.
rows=(
  "refused|break_engine_exports|flutter_windows.dll lacks 2 of the 30 functions velmo.exe imports from it: FlutterDesktopEngineReloadSystemFonts, FlutterDesktopViewGetHWND"
  "refused|break_plugin_missing|plugins holds no gal_plugin.dll"
  "refused|break_registration_function|gal_plugin.dll lacks 1 of the 1 functions velmo.exe imports from it: GalPluginCApiRegisterWithRegistrar"
  "refused|break_32_bit|gal_plugin.dll is a DLL for 32-bit x86; velmo.exe is x86-64"
  "refused|break_arm64|flutter_windows.dll is a DLL for ARM64; velmo.exe is x86-64"
  "refused|break_icu_missing|holds no icudtl.dat"
  "refused|break_app_empty|app/app.so is empty"
  "refused|break_assets_missing|holds no flutter_assets folder"
  "refused|break_case_twins|plugins holds Gal_Plugin.dll and gal_plugin.dll, whose names differ only in case"
  "refused|break_case_across_folders|engine/GAL_MEDIA_SUPPORT.dll and $work/broken/plugins/gal_media_support.dll have names that differ only in case"
  "refused when built|add_32_bit_library|gal_extra.dll is a DLL for 32-bit x86"
  "refused when installed|add_library|gal_extra.dll came into the drop after the build checked it"
  "refused when installed|break_32_bit|gal_plugin.dll changed after the build checked it"
  "refused|break_long_name_only|gal_plugin.dll lacks 1 of the 1 functions velmo.exe imports from it: GalPluginCApiRegisterWithRegistrar"
  "refused|break_crafted_tables|gal_plugin.dll lacks 1 of the 1 functions velmo.exe imports from it: GalPluginCApiRegisterWithRegistrar"
  "warned|forward_elsewhere|gal_elsewhere.dll, to which gal_plugin.dll forwards GalPluginCApiRegisterWithRegistrar (which velmo.exe imports), is neither in the drop nor part of Windows"
  "accepted|forward_within_the_drop|"
  "refused|forward_to_drop_without_it|gal_plugin.dll forwards GalPluginCApiRegisterWithRegistrar, which velmo.exe imports, to gal_codec.dll, which does not export GalPluginCApiRegisterWithRegistrar"
  "refused|forward_in_a_circle|gal_plugin.dll forwards GalPluginCApiRegisterWithRegistrar in a circle"
)
for row in "${rows[@]}"; do
  IFS='|' read -r outcome change expected <<<"$row"
  # A complete bundle from the sound drop, which a refusal must remove.
  [ -f "$bundle/velmo.exe" ] || cp -r "$work/installed" "$bundle"
  broken=$work/broken
  rm -rf "$broken" "$work/installed-broken"
  cp -r "$drop" "$broken"
  case $outcome in
    refused | warned | accepted)
      $change
      configure "$broken/engine" "$broken/plugins" "$broken/app"
      accepted=$? output=$work/configure.txt ;;
    "refused when built" | "refused when installed")
      # The bundle built from the sound copy; then the change.
      configure "$broken/engine" "$broken/plugins" "$broken/app" &&
        cmake --build "$tree" --target bundle >"$work/build.txt" 2>&1 ||
        fail "$change: the drop was refused before the change: $(tail -n 20 "$work/configure.txt" "$work/build.txt")"
      $change
      if [ "$outcome" = "refused when built" ]; then
        cmake --build "$tree" --target bundle >"$work/build.txt" 2>&1
        accepted=$? output=$work/build.txt
      else
        cmake --install "$tree" --prefix "$work/installed-broken" >"$work/install.txt" 2>&1
        accepted=$? output=$work/install.txt
      fi ;;
    *) fail "unknown outcome $outcome" ;;
  esac
  if [ "$outcome" = accepted ]; then
    [ "$accepted" -eq 0 ] || fail "$change: the drop was refused: $(grep -A8 'refused' "$output")"
    ! grep -q 'The drop of parts' "$output" ||
      fail "$change: the drop gave warnings: $(grep -A8 'The drop of parts' "$output")"
    step "$change: accepted"
    continue
  fi
  if [ "$outcome" = warned ]; then
    [ "$accepted" -eq 0 ] || fail "$change: the drop was refused: $(grep -A8 'refused' "$output")"
    grep -A8 'The drop of parts' "$output" | tr -s ' \n' ' ' | grep -qF -- "$expected" ||
      fail "$change: the warning lacks '$expected': $(grep -A8 'The drop of parts' "$output")"
    step "$change: accepted with a warning ($expected)"
    continue
  fi
  [ "$accepted" -ne 0 ] || fail "$change: the broken drop was accepted"
  tr -s ' \n' ' ' <"$output" | grep -qF -- "$expected" ||
    fail "$change: the refusal lacks '$expected': $(grep -A8 'refused\|CMake Error' "$output")"
  if [ "$outcome" = "refused when installed" ]; then
    [ ! -e "$work/installed-broken/velmo.exe" ] ||
      fail "$change: the refused installation left velmo.exe"
  else
    [ ! -e "$bundle" ] || fail "$change: the refused drop left the bundle $bundle"
  fi
  step "$change: $outcome ($expected)"
done

echo "drop_end_to_end: ok"
