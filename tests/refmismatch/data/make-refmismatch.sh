#!/usr/bin/env bash
# Makes the recording whose reference was made at other settings:
#   camera_320.broken.mov  a camera-layout H.264 + AAC recording (access unit
#                          delimiters, two slices a picture) at 320x240, cut
#                          where its moov atom starts; its references are
#                          camera_320.ref.mov (the same settings),
#                          tests/analysers/data/camera_aac.ref.mov (the same
#                          at 160x120), camera_320_sowt.ref.mov (PCM audio),
#                          camera_320_cavlc.ref.mov (CAVLC) and
#                          camera_320_poc2.ref.mov (no B pictures, so x264
#                          writes order count type 2)
# The outputs are committed so that tests do not change under another ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

record() {
  local out=$1 seconds=$2 audio=$3 coding=${4:-bframes=2}
  "$FFMPEG" -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 \
    -f lavfi -i "sine=frequency=500:sample_rate=48000" -t "$seconds" \
    -c:v libx264 -preset veryfast -x264opts aud=1:slices=2:$coding:keyint=25 -bsf:v filter_units=remove_types=6 \
    $audio -ac 2 "$out"
}

record "$here/camera_320.ref.mov" 1 "-c:a aac -b:a 96k"
record "$here/camera_320_sowt.ref.mov" 0.5 "-c:a pcm_s16le"
record "$here/camera_320_cavlc.ref.mov" 0.5 "-c:a aac -b:a 96k" bframes=2:cabac=0
record "$here/camera_320_poc2.ref.mov" 0.5 "-c:a aac -b:a 96k" bframes=0
record "$here/camera_320.rec.mov" 2 "-c:a aac -b:a 96k"
python3 "$here/../../support/cut-at-moov.py" "$here/camera_320.rec.mov" "$here/camera_320.broken.mov"
rm "$here/camera_320.rec.mov"
