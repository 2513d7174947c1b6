#!/usr/bin/env bash
# velt declick next to ffmpeg's adeclick (its defaults) on the same recordings: CPU time / play time per
# channel and peak memory, from /usr/bin/time -v. A 1-minute and a long recording (60 minutes unless
# given) show that Velt's memory stays flat however long the file; ffmpeg runs on the short one.
#   bench/declick_peers.sh [BUILD_DIR] [MINUTES]      (VELT=path/to/velt overrides BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
minutes=${2:-60}
velt=${VELT:-$build/shell/velt}
for tool in sox ffmpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "declick_peers.sh: $tool is needed" >&2; exit 2; }
done
[ -x "$velt" ] || { echo "declick_peers.sh: no $velt; build first (scripts/build.sh)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two tones with pink noise and a click every 0.25 s (a 1-sample pulse through a short ringing filter).
make_take() {  # seconds path
  sox -V1 -n -r 44100 -c 1 -b 16 "$work/tone.wav" synth "$1" sine 220 sine 330 remix 1,2 gain -12
  sox -V1 -n -r 44100 -c 1 -b 16 "$work/hiss.wav" synth "$1" pinknoise gain -45
  sox -V1 -n -r 44100 -c 1 -b 16 "$work/clicks.wav" synth 0.25 square 4 0 1 gain -3 repeat $(( $1 * 4 - 1 )) \
    highpass 8000 gain 6
  sox -V1 -m "$work/tone.wav" "$work/hiss.wav" "$work/clicks.wav" -c 2 "$2" remix 1 1
  rm -f "$work/tone.wav" "$work/hiss.wav" "$work/clicks.wav"
}

# CPU seconds and peak RSS (kB) of a command.
measure() {
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt" >&2; return 1; }
  awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} /Maximum resident/ {m=$2} END {printf "%.2f %d\n", u+s, m}' \
    "$work/time.txt"
}

report() {  # name seconds cpu rss
  awk -v n="$1" -v p="$2" -v c="$3" -v m="$4" \
    'BEGIN {printf "  %-28s cpu %7.2f s   per channel %.4f of play time   peak memory %7.1f MB\n", n, c, c / (2 * p), m / 1024}'
}

for length in 1 "$minutes"; do
  seconds=$(( length * 60 ))
  make_take "$seconds" "$work/take.wav"
  echo "$length min stereo, 44.1 kHz ($(du -h "$work/take.wav" | cut -f1)):"
  read -r cpu rss < <(measure "$velt" -q declick "$work/take.wav" "$work/velt.wav")
  report "velt declick" "$seconds" "$cpu" "$rss"
  if [ "$length" = 1 ]; then
    read -r cpu rss < <(measure ffmpeg -nostdin -v error -y -i "$work/take.wav" -af adeclick "$work/ffmpeg.wav")
    report "ffmpeg -af adeclick" "$seconds" "$cpu" "$rss"
  fi
  rm -f "$work"/*.wav "$work"/*.det
done
