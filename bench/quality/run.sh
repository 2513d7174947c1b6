#!/bin/sh
# The quality benchmark in one command: Velt's restoration tools with their defaults next to ffmpeg
# adeclick/afftdn and sox noisered, on music and speech with a clean original. Writes OUTDIR/quality.md
# and OUTDIR/spectrograms/*.png.
#
#   bench/quality/run.sh [OUTDIR]                 (default build/quality)
#
# Environment:
#   VELT=path/to/velt       the binary to measure (default build/shell/velt, built when missing)
#   VELT_MATERIAL=DIR       the material (default build/quality-material, made when it lacks READY)
#   JOBS=N                  runs at a time (default 2)
#   SOURCES=piano,speech1   only these sources; FORMATS=22m or 44s: only that format
#   KEEP=1                  keep every output under OUTDIR/work
#
# Needs ffmpeg, sox, fluidsynth, fluid-soundfont-gm, espeak-ng and python3-numpy (scripts/install-deps.sh).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-build/quality}
material=${VELT_MATERIAL:-build/quality-material}
velt=${VELT:-}
if [ -z "$velt" ]; then
  velt="$root/build/shell/velt"
  if [ ! -x "$velt" ]; then
    [ -f "$root/build/build.ninja" ] || { echo "run.sh: no build/ here; configure it or set VELT" >&2; exit 1; }
    cmake --build "$root/build" --target velt -j2
  fi
fi
[ -x "$velt" ] || { echo "run.sh: $velt is not an executable" >&2; exit 1; }
for tool in ffmpeg sox; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -f "$material/READY" ] || "$here/make_material.sh" "$material"
set -- --velt "$velt" --material "$material" --out "$out" --jobs "${JOBS:-2}" \
  --sources "${SOURCES:-}" --formats "${FORMATS:-}"
[ -n "${KEEP:-}" ] && set -- "$@" --keep
exec /usr/bin/python3 "$here/run.py" "$@"
