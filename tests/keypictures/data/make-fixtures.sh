#!/usr/bin/env bash
# Makes the recordings of the key-picture table: for every NAME a short
# reference NAME.ref.mov and a longer recording NAME.rec.mov of the same
# settings (moov last; the test cuts it off).
#   h264_opengop_aac  x264 with open groups: after the first IDR picture,
#                     each group opens with an I picture that a recovery
#                     point SEI of count 0 marks, and B pictures lean on the
#                     group before; the muxer lists those I pictures as sync
#                     samples.
#   make-fixtures.sh            (needs Debian's ffmpeg)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

# movie OUT SECONDS SEED VIDEO_OPTIONS
movie() {
  local out=$1 seconds=$2 seed=$3 vopts=$4
  # shellcheck disable=SC2086
  "$FFMPEG" -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=s=320x240:r=25,trim=duration=$seconds" \
    -f lavfi -i "aevalsrc=exprs=0.4*sin(2*PI*(330+40*$seed)*t)|0.4*sin(2*PI*(415+40*$seed)*t):s=48000:c=stereo,atrim=duration=$seconds" \
    -map 0:v -map 1:a -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
    $vopts -c:a aac -b:a 128k "$out"
}

x264_open="-c:v libx264 -threads 1 -preset medium -pix_fmt yuv420p -g 25 -bf 2 -x264-params open-gop=1"
movie "$here/h264_opengop_aac.ref.mov" 2 1 "$x264_open"
movie "$here/h264_opengop_aac.rec.mov" 4 2 "$x264_open"
