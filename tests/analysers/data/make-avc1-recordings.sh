#!/usr/bin/env bash
# Makes a camera-like H.264 + AAC recording for the H.264 analyser tests:
# every picture is an access unit delimiter and two slices, as cameras write
# them (x264's SEI messages are removed), interleaved with AAC by ffmpeg.
#   camera_aac.ref.mov     a short reference with the same settings
#   camera_aac.rec.mov     the intact recording
#   camera_aac.broken.mov  the recording cut where its moov atom starts
# The outputs are committed so that tests do not change under another ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

record() {
  local out=$1 seconds=$2 start=$3
  "$FFMPEG" -v error -y -ss "$start" -f lavfi -i testsrc2=size=160x120:rate=25 \
    -ss "$start" -f lavfi -i "sine=frequency=$((300 + start * 50)):sample_rate=48000" -t "$seconds" \
    -c:v libx264 -preset veryfast -x264opts aud=1:slices=2:bframes=2:keyint=25 -bsf:v filter_units=remove_types=6 \
    -c:a aac -b:a 96k -ac 2 "$out"
}

record "$here/camera_aac.ref.mov" 1 0
record "$here/camera_aac.rec.mov" 3 10

# The recording up to its moov atom, which ffmpeg writes last.
python3 "$here/../../support/cut-at-moov.py" "$here/camera_aac.rec.mov" "$here/camera_aac.broken.mov"
