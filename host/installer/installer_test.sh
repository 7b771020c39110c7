#!/usr/bin/env bash
# Runs installer_test.py in a Wine prefix of its own, so that installing,
# upgrading and removing Velmo touches no other test's registry or folders.
#   installer_test.sh SOURCE_DIR BUNDLE VERSION EPOCH VELMO_PEER WORK_DIR
set -uo pipefail
if [ $# -ne 6 ]; then
  echo "usage: $0 SOURCE_DIR BUNDLE VERSION EPOCH VELMO_PEER WORK_DIR" >&2
  exit 2
fi
source_dir=$1 work=$6
rm -rf "$work.prefix" "$work.prefix.session"
export WINEPREFIX=$work.prefix
unset DISPLAY
source "$source_dir/tools/wine-keep-alive.sh"
trap velmo_wine_down EXIT
velmo_wine_up || exit 1
export VELMO_WINE=$velmo_wine
/usr/bin/python3 "$source_dir/host/installer/installer_test.py" "$@"
