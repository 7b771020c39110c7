#!/usr/bin/env bash
# Runs fuzz targets of the native tree, each for a given time (600 s by
# default) with the options its build gives it (an input size limit),
# starting from its corpus folder in the repository and its seed folders
# outside it, and merges what the run found back into the corpus folder: only
# inputs that add coverage beyond the corpus and the seeds, and only files of
# at most 4 KiB, so that each campaign starts where the last ended. Seed files
# themselves are never copied into the repository.
# Prints per target the executions, executions per second and findings (crash,
# leak, timeout and out-of-memory inputs, kept under build/fuzz-work/).
#
#   tools/fuzz.sh [seconds] [target...]      e.g. tools/fuzz.sh 60 standard_codec
#
# Targets are named without the fuzz_ prefix; no target means every one.
# Exits 1 when any target had a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
readonly max_corpus_file_bytes=4096

cmake --preset native >/dev/null
mapfile -t executables < <(find build/native -type f -name 'fuzz_*.corpus' | sed 's/\.corpus$//' | sort)
if [ $# -gt 0 ]; then
  selected=()
  for name in "$@"; do
    match=""
    for exe in "${executables[@]}"; do
      [ "$(basename "$exe")" = "fuzz_$name" ] && match=$exe
    done
    [ -n "$match" ] || { echo "fuzz.sh: no fuzz target '$name'" >&2; exit 2; }
    selected+=("$match")
  done
  executables=("${selected[@]}")
fi
targets=()
for exe in "${executables[@]}"; do targets+=("$(basename "$exe")"); done
cmake --build --preset native --target "${targets[@]}" -- -j2

status=0
printf '%-24s %12s %10s %9s %9s\n' target executions exec/s findings merged
for exe in "${executables[@]}"; do
  name=$(basename "$exe")
  corpus=$(head -n 1 "$exe.corpus")
  read -r -a options < <(sed -n 2p "$exe.corpus")
  read -r -a seeds < <(sed -n 3p "$exe.corpus") || true
  work=build/fuzz-work/${name#fuzz_}
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts" "$work/small" "$work/known"
  cp "$corpus"/* "$work/corpus/" 2>/dev/null || true
  # Failure lines of rejected inputs stay out of the hot loop (libFuzzer keeps
  # its own output and the sanitizers' reports).
  "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -close_fd_mask=2 -artifact_prefix="$work/artifacts/" "${options[@]}" \
    "$work/corpus" "${seeds[@]}" \
    >"$work/log.txt" 2>&1 || true
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log.txt" | tail -n 1)
  time_used=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log.txt" | tail -n 1)
  findings=$(find "$work/artifacts" -type f | wc -l)
  before=$(find "$corpus" -type f | wc -l)
  find "$work/corpus" -type f -size -$((max_corpus_file_bytes + 1))c -exec cp {} "$work/small/" \;
  # Merged into the corpus and the seeds together; only the files the merge
  # adds go into the corpus folder.
  for folder in "$corpus" "${seeds[@]}"; do
    cp "$folder"/* "$work/known/" 2>/dev/null || true
  done
  find "$work/known" -type f -printf '%f\n' | sort >"$work/known.txt"
  "$exe" -merge=1 -close_fd_mask=2 "$work/known" "$work/small" >"$work/merge.txt" 2>&1 || true
  find "$work/known" -type f -printf '%f\n' | sort | comm -13 "$work/known.txt" - |
    while read -r file; do cp "$work/known/$file" "$corpus/"; done
  merged=$(( $(find "$corpus" -type f | wc -l) - before ))
  printf '%-24s %12s %10s %9s %9s\n' "${name#fuzz_}" "${executions:-?}" \
    "${time_used:-?}" "$findings" "$merged"
  [ "$findings" -eq 0 ] || status=1
done
exit $status
