#!/usr/bin/env bash
# Installs what is missing, builds Velt and shows the bundled example recording.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
dir=$(scripts/build.sh | tail -n 1)
"$dir/shell/velt" info "$dir/examples/take.wav"
