#!/usr/bin/env bash
# Makes 1080p H.264 recordings whose key pictures are larger than 1.5 MB, as
# cameras at 50 to 150 Mbit/s write them, kept small by a few frames: a still
# background of noise (what makes the key pictures big) under a moving strip
# as tall as the picture (what keeps every slice of the other pictures real
# but small). For each NAME:
#   NAME.ref.mov     a short reference with the same settings: one key
#                    picture of about 0.9 MB over a background 60% of noise
#   NAME.rec.mov     the recording: a key picture of about 1.6 MB, nine small
#                    pictures, a second key picture of about 0.16 MB
#                    (another background) and one small picture
#   NAME.broken.mov  the recording cut where its moov atom starts
# single_*: ffmpeg's libx264 layout, one NAL unit per picture.
# camera_*: access unit delimiter first and four slices per picture, without
# the encoder's SEI, which ffmpeg would put in front of the first delimiter.
# The outputs are committed so that tests do not change under another ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# noise OUT SHARE: a grey 1080p picture, its left SHARE of width noise
noise() {
  "$FFMPEG" -nostdin -v error -y -f lavfi -i nullsrc=s=1920x1080 \
    -vf "format=gray,geq=lum='if(lt(X,W*$2),random(1)*255,128)',format=yuv420p" -frames:v 1 "$1"
}
noise "$work/full.png" 1.0
noise "$work/half.png" 0.6
noise "$work/part.png" 0.1

# record OUT LAYOUT AUDIO SECOND_BACKGROUND FRAMES FIRST_FRAMES
record() {
  local out=$1 layout=$2 audio=$3 first=$4 second=$5 frames=$6 firstFrames=$7
  local x264=keyint=10:min-keyint=10:scenecut=0 units=()
  if [ "$layout" = camera ]; then
    x264=$x264:aud=1:slices=4
    units=(-bsf:v filter_units=remove_types=6)
  fi
  "$FFMPEG" -nostdin -v error -y \
    -loop 1 -framerate 25 -i "$work/$first.png" -loop 1 -framerate 25 -i "$work/$second.png" \
    -f lavfi -i "testsrc2=size=160x1080:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$((frames * 40))ms" \
    -filter_complex "[0:v]trim=end_frame=$firstFrames,setpts=PTS-STARTPTS[a];[1:v]trim=end_frame=$frames,setpts=PTS-STARTPTS[b];[a][b]concat=n=2:v=1:a=0[bg];[bg][2:v]overlay=x='40+n*60':y=0:shortest=1,format=yuv420p[v]" \
    -map '[v]' -map 3:a -frames:v "$frames" \
    -c:v libx264 -qp 20 -x264-params "$x264" "${units[@]}" -c:a "$audio" -ac 2 \
    -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$out"
}

for name in single_aac:single:aac single_twos:single:pcm_s16be camera_aac:camera:aac camera_sowt:camera:pcm_s16le; do
  IFS=: read -r fixture layout audio <<<"$name"
  record "$here/$fixture.ref.mov" "$layout" "$audio" half half 3 3
  record "$here/$fixture.rec.mov" "$layout" "$audio" full part 12 10
  python3 "$here/../../support/cut-at-moov.py" "$here/$fixture.rec.mov" "$here/$fixture.broken.mov"
done
