#!/usr/bin/env bash
# A Windows program that crashes must end with a non-zero exit status under
# tools/wine-run (and so fail its test), not with Wine's debugger's 0.
#   crash_exit_status_test.sh <wine-run> <crash_probe.exe>
set -u
"$1" "$2"
status=$?
case $status in
  0) echo "FAIL: the crashing program exited with status 0" >&2; exit 1 ;;
  124 | 125) echo "FAIL: wine-run could not run the program (status $status)" >&2; exit 1 ;;
esac
echo "ok: the crashing program exited with status $status"
