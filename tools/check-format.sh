#!/usr/bin/env bash
# Fails when a C++ file of ours differs from the repository's .clang-format:
# every tracked *.cc and *.h outside third_party/ and build/ goes through
# clang-format's dry run, which names each file and line it would change.
# Format a file with `clang-format -i FILE`.
#
#   check-format.sh [CLANG_FORMAT]
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${1:-clang-format}
mapfile -d '' files < <(git ls-files -z -- '*.cc' '*.h' \
  ':!:third_party/*' ':!:build/*')
if [ "${#files[@]}" -eq 0 ]; then
  echo "check-format: git lists no C++ files" >&2
  exit 2
fi
"$clang_format" --dry-run -Werror "${files[@]}"
echo "check-format: ${#files[@]} files as .clang-format has them"
