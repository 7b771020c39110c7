#!/usr/bin/env bash
# The end of a Windows program's output reaches whoever reads it through
# tools/wine-run when the program ends, although Wine's desktop process,
# which the program's window started, lives on while another program has a
# window open. (Before, a test that opened the first window was seen by CTest
# to end only when no test had a window any more, and timed out.)
#   wine_run_output_test.sh <wine-run> <window_probe.exe>
set -u
wine_run=$1 probe=$2
source "$(dirname "$wine_run")/wine-session.sh"

# The desktop processes of this prefix.
desktops() {
  local pid
  for pid in $(pgrep -f 'explorer.exe /desktop'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null |
      grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
}

# The first window must start the desktop process: wait for the last one to go.
for _ in $(seq 300); do
  [ -z "$(desktops)" ] && break
  sleep 0.1
done
if [ -n "$(desktops)" ]; then
  echo "FAIL: Wine's desktop process of $WINEPREFIX stayed for 30 s with no test running beside this one" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
start=$(date +%s%N)
{
  "$wine_run" "$probe" 2000 2>&1 | cat >/dev/null
  echo $(( ($(date +%s%N) - start) / 1000000 )) >"$scratch/first"
} &
first=$!
sleep 1
"$wine_run" "$probe" 12000 >/dev/null 2>&1 &
second=$!
wait "$first"
wait "$second"
second_status=$?
first_ms=$(<"$scratch/first")
if [ "$second_status" -ne 0 ]; then
  echo "FAIL: the second window program ended with status $second_status" >&2
  exit 1
fi
# The first program shows its window for 2 s; the second keeps one open
# until about 13 s after the start.
if [ "$first_ms" -ge 8000 ]; then
  echo "FAIL: the output of a program that ran 2 s ended after $first_ms ms, with the other program's window" >&2
  exit 1
fi
echo "ok: the output of a program that ran 2 s ended after $first_ms ms"
