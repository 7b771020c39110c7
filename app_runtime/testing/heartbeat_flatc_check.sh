#!/usr/bin/env bash
# Decodes every heartbeat file that heartbeat_flatc_corpus_test left in a
# folder with flatc, and compares the result with the JSON of the record the
# runtime saved.
#   heartbeat_flatc_check.sh FLATC SCHEMA DIR
set -euo pipefail
flatc=$1
schema=$2
dir=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

shopt -s nullglob
files=("$dir"/*.bin)
if [ ${#files[@]} -eq 0 ]; then
  echo "no heartbeat files in $dir" >&2
  exit 1
fi

count=0
for file in "${files[@]}"; do
  name=$(basename "$file" .bin)
  if ! "$flatc" --json --strict-json --raw-binary -o "$out" "$schema" \
      -- "$file"; then
    echo "flatc cannot decode $file" >&2
    exit 1
  fi
  python3 - "$out/$name.json" "$dir/$name.expected.json" <<'PY'
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    decoded = json.load(f)
with open(sys.argv[2], encoding="utf-8") as f:
    expected = json.load(f)
if decoded != expected:
    print("%s decodes to\n%s\nexpected\n%s" % (
        sys.argv[1], json.dumps(decoded, indent=1), json.dumps(expected, indent=1)))
    sys.exit(1)
PY
  count=$((count + 1))
done
echo "flatc decoded $count heartbeat files to the records saved"
