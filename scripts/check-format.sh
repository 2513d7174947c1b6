#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what clang-format makes of it.
#   scripts/check-format.sh        list the files that differ
#   scripts/check-format.sh --fix  rewrite them in place
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
status=0
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" > /dev/null 2>&1; then
    echo "not formatted: $f" >&2
    status=1
  fi
done
if [[ $status -ne 0 ]]; then
  echo "run scripts/check-format.sh --fix" >&2
fi
exit $status
