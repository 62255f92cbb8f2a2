#!/usr/bin/env bash
# Makes camera-like H.264 + AAC recordings at the frame rates cameras use, for
# the frame timing tests: access unit delimiters, two slices per picture, no
# SEI, AAC interleaved by ffmpeg. For each RATE name:
#   NAME.ref.mov     a one-second reference with the same settings
#   NAME.rec.mov     the intact two-second recording
#   NAME.broken.mov  the recording cut where its moov atom starts
# rate5994_ms.ref.mov is the 59.94 reference again with a time scale of 1000,
# in which its frame period is no whole number of units.
# The outputs are committed so that tests do not change under another ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

# record OUT RATE SECONDS START [MUXER OPTIONS]
record() {
  local out=$1 rate=$2 seconds=$3 start=$4
  shift 4
  "$FFMPEG" -nostdin -v error -y -f lavfi -i "testsrc2=size=160x120:rate=$rate" \
    -f lavfi -i "sine=frequency=$((300 + start * 50)):sample_rate=48000" \
    -ss "$start" -t "$seconds" \
    -c:v libx264 -preset veryfast -x264opts aud=1:slices=2:bframes=0:keyint=30 -bsf:v filter_units=remove_types=6 \
    -c:a aac -b:a 64k -ac 2 -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$@" "$out"
}

for pair in rate2398:24000/1001 rate2997:30000/1001 rate4795:48000/1001 rate5994:60000/1001 rate25:25; do
  name=${pair%%:*} rate=${pair#*:}
  record "$here/$name.ref.mov" "$rate" 1 0
  record "$here/$name.rec.mov" "$rate" 2 4
  python3 "$here/../../support/cut-at-moov.py" "$here/$name.rec.mov" "$here/$name.broken.mov"
done
record "$here/rate5994_ms.ref.mov" 60000/1001 1 0 -video_track_timescale 1000
