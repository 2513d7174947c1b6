#!/usr/bin/env bash
# Walks the restoration journey through velt-desk on the bundled example under a virtual display and
# saves a picture of each step:
#   scripts/desk-journey.sh [OUTDIR]      (default: journey/ in the build folder)
# The program's setup, edit state and NoisePrints stay inside OUTDIR.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=$(scripts/build.sh | tail -n 1)
out=$(realpath -m "${1:-$dir/journey}")
mkdir -p "$out/home"
export XDG_CONFIG_HOME="$out/home/config" XDG_STATE_HOME="$out/home/state" XDG_CACHE_HOME="$out/home/cache"
export VELT_DATA_DIR="$out/home/data" QT_QPA_PLATFORM=xcb
mkdir -p "$VELT_DATA_DIR"
xvfb-run -a -s "-screen 0 1280x800x24" "$dir/desk/desk_journey" "$dir/examples/take.wav" "$out"
