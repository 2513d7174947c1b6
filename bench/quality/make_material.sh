#!/bin/sh
# Renders the quality benchmark's material: clean originals (music from MIDI through fluidsynth and a
# General MIDI soundfont, speech from espeak-ng) and degraded copies with their damage listed.
#
#   bench/quality/make_material.sh [OUTDIR]      (default /work/material, or $VELT_MATERIAL)
#
# Needs fluidsynth, fluid-soundfont-gm, espeak-ng, sox and python3-numpy (scripts/install-deps.sh).
# Takes about a minute; the same tools give the same files.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-${VELT_MATERIAL:-/work/material}}
for tool in fluidsynth espeak-ng sox; do
  command -v "$tool" >/dev/null || { echo "make_material.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -f /usr/share/sounds/sf2/FluidR3_GM.sf2 ] || { echo "make_material.sh: fluid-soundfont-gm is missing" >&2; exit 1; }
/usr/bin/python3 -c 'import numpy' 2>/dev/null || { echo "make_material.sh: python3-numpy is missing" >&2; exit 1; }
mkdir -p "$out"
rm -f "$out/READY"
/usr/bin/python3 "$here/material.py" "$out"
cp "$here/MATERIAL.md" "$out/README"
touch "$out/READY"
echo "material in $out"
