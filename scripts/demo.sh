#!/usr/bin/env bash
# Installs what is missing, builds Velt and restores the bundled example recording: a few seconds of
# a worn disc transfer (harmonic tones with hiss and clicks at known places), made by the build.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
dir=$(scripts/build.sh | tail -n 1)
velt="$dir/shell/velt"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$dir/examples/take.wav" "$scratch/take.wav"

"$velt" info "$scratch/take.wav"
echo
# The result goes to ZUDOR.WAV beside the source, every alarm to ZUDOR.DET.
"$velt" declick --no-register "$scratch/take.wav"
echo
echo "The first alarms (bit 1 left, bit 3 right):"
"$velt" bits show "$scratch/ZUDOR.DET" --wav "$scratch/take.wav" | head -n 12
