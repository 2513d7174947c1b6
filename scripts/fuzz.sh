#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a fixed time (seconds, default 20)
# from its seed corpus. A crash leaves its input in fuzz/findings/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"

scripts/install-deps.sh
dir=$(scripts/build.sh --fuzz | tail -n 1)
mkdir -p fuzz/findings
status=0
for target in "$dir"/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  work=$(mktemp -d)
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/"; fi
  echo "fuzzing $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix=fuzz/findings/ \
      "$work" >"$work.log" 2>&1; then
    tail -n 40 "$work.log"
    status=1
  fi
  rm -rf "$work" "$work.log"
done
exit $status
