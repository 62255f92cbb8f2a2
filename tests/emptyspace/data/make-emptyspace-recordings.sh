#!/usr/bin/env bash
# Makes the recordings of the empty-space tests (erased space, noise and
# index atoms among the media data). The broken inputs with zeros, 0xFF,
# random and patterned bytes are built from these by the tests themselves.
#   faststart.ref.mp4 / faststart.rec.mp4
#       H.264 (one NAL unit per picture) + AAC written with its index first
#       (-movflags +faststart); the tests rename its moov atom free, as an
#       editor leaves it, and cut the file at 70%.
#   hevc_camera.ref.mov / hevc_camera.rec.mov
#       H.265 with a delimiter in every sample and the parameter sets in
#       band, + mono AAC: a camera's layout, ftyp + mdat + moov. Three copies
#       back to back make a card.
# The outputs are committed so that tests do not change under another ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

# record OUT SECONDS FIRST_FRAME SIZE OPTIONS...
record() {
  local out=$1 seconds=$2 first=$3 size=$4
  shift 4
  "$FFMPEG" -nostdin -v error -y \
    -f lavfi -i "testsrc2=size=$size:rate=25,trim=start_frame=$first,setpts=PTS-STARTPTS,noise=alls=12:allf=t" \
    -f lavfi -i "aevalsrc=exprs=0.4*sin(2*PI*(300+$first)*t):s=48000:c=mono[tone];anoisesrc=r=48000:color=pink:seed=$first:a=0.05[noise];[tone][noise]amix=inputs=2:duration=first[out0]" \
    -map 0:v -map 1:a -t "$seconds" "$@" -ac 1 \
    -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$out"
}

h264=(-c:v libx264 -preset veryfast -pix_fmt yuv420p -x264opts keyint=25:bframes=2:threads=1 -b:v 100k -c:a aac -b:a 32k)
record "$here/faststart.ref.mp4" 0.4 0 128x96 "${h264[@]}" -movflags +faststart
record "$here/faststart.rec.mp4" 14 100 128x96 "${h264[@]}" -movflags +faststart

hevc=(-c:v libx265 -tag:v hvc1 -pix_fmt yuv420p
  -x265-params log-level=error:pools=none:frame-threads=1:keyint=25:bframes=2:bitrate=100:aud=1:repeat-headers=1
  -c:a aac -b:a 32k)
record "$here/hevc_camera.ref.mov" 0.4 0 128x96 "${hevc[@]}"
record "$here/hevc_camera.rec.mov" 8 100 128x96 "${hevc[@]}"
