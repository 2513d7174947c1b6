#!/usr/bin/env bash
# The engines keep their memory flat however long the file: each tool runs on a 1-minute and a 60-minute
# 44.1 kHz stereo file and the peak resident memory of both runs is printed side by side (sox's, on the
# same files, for comparison; DeClick's comparison with ffmpeg is in declick_peers.sh). Needs sox and
# GNU time; about 1.3 GB of scratch space in $TMPDIR.
#   bench/memory.sh [build/shell/velt]
#   bench/memory.sh [build/shell/velt] wide   the same for 24-bit/96 kHz archive files (about 4.2 GB)
set -euo pipefail
velt="$(realpath "${1:-build/shell/velt}")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

peakOf() {
  if ! /usr/bin/time -f %M "$@" >/dev/null 2>"$work/time"; then echo "failed: $*" >&2; cat "$work/time" >&2; fi
  tail -n 1 "$work/time"
}

if [ "${2:-}" = wide ]; then
  # One hour of 24-bit 96 kHz stereo is 2.07 GB, just within what a RIFF file holds here.
  sox -n -r 96000 -c 2 -b 24 "$work/short.wav" synth 60 pinknoise vol 0.3
  sox -n -r 96000 -c 2 -b 24 "$work/long.wav" synth 3600 pinknoise vol 0.3
  printf '%-34s %12s %12s\n' "tool (24-bit 96 kHz)" "1 min (KB)" "60 min (KB)"
  for tool in "filter lowpass" "eq --gains 3,0,0,0,0,0,0,0,0,-3" "resample --rate 44100" "convert --bits 16" \
              "cd-format"; do
    a=$(cd "$work" && peakOf "$velt" $tool --yes short.wav out.wav)
    rm -f "$work"/out.*
    b=$(cd "$work" && peakOf "$velt" $tool --yes long.wav out.wav)
    rm -f "$work"/out.* "$work"/*.INF
    printf '%-34s %12s %12s\n' "velt $tool" "$a" "$b"
  done
  exit 0
fi
sox -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 60 pinknoise vol 0.3
sox -n -r 44100 -c 2 -b 16 "$work/long.wav" synth 3600 pinknoise vol 0.3

peak() {
  if ! /usr/bin/time -f %M "$@" >/dev/null 2>"$work/time"; then echo "failed: $*" >&2; cat "$work/time" >&2; fi
  tail -n 1 "$work/time"
}

printf '%-34s %12s %12s\n' "tool" "1 min (KB)" "60 min (KB)"
run() {
  local name="$1"; shift
  local a b
  a=$(cd "$work" && peak "$@" short.wav out.wav)
  b=$(cd "$work" && peak "$@" long.wav out.wav)
  printf '%-34s %12s %12s\n' "$name" "$a" "$b"
  rm -f "$work"/out.* "$work"/*.INF
}
run "velt filter lowpass" "$velt" filter lowpass --yes
run "velt filter bandpass --linear-phase" "$velt" filter bandpass --linear-phase --yes
run "velt eq" "$velt" eq --gains 3,0,0,0,0,0,0,0,0,-3 --yes
run "velt resample 48000" "$velt" resample --rate 48000 --yes
run "velt trim-length 90 %" "$velt" trim-length --percent 90 --yes
run "velt mono" "$velt" mono --yes
# DeNoise subtracts a NoisePrint of the same format: one taken from the short file's first two seconds.
export VELT_DATA_DIR="$work/data"
(cd "$work" && "$velt" noiseprint take short.wav --block 0..2s --name bench >/dev/null 2>&1)
run "velt denoise" "$velt" denoise --yes
run "velt dehiss" "$velt" dehiss --yes
run "velt declick" "$velt" declick --yes
soxrun() {
  local name="$1"; shift
  local a b
  a=$(cd "$work" && peak sox -D short.wav out.wav "$@")
  b=$(cd "$work" && peak sox -D long.wav out.wav "$@")
  printf '%-34s %12s %12s\n' "$name" "$a" "$b"
}
soxrun "sox lowpass 1000" lowpass 1000
soxrun "sox rate 48000" rate 48000
