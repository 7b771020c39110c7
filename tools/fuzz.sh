#!/usr/bin/env bash
# Runs every fuzz target for a while (default 600 s each) on a scratch copy of
# its seed corpus, and prints libFuzzer's closing statistics.
#   tools/fuzz.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
cmake --preset native >/dev/null
cmake --build --preset native
status=0
for fuzzer in $(find build/native -maxdepth 3 -type f -name 'fuzz_*' -perm -u+x | sort); do
  name=$(basename "$fuzzer")
  seeds=$(find . -path ./build -prune -o -type d -name "${name#fuzz_}_corpus" -print | head -n 1)
  work=build/fuzz-work/${name#fuzz_}
  mkdir -p "$work"
  [ -n "$seeds" ] && cp -n "$seeds"/* "$work"/ 2>/dev/null || true
  echo "== $name for ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz-work/$name-" "$work" 2>&1 | grep -E 'stat::number_of_executed_units|stat::peak_rss|ERROR|SUMMARY|Done' || status=1
done
exit $status
