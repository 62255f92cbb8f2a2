#!/usr/bin/env bash
# Makes the recording of the slice tests: H.264 with four slices per picture
# (libx264's slices=4), AAC, ffmpeg's mov muxer. Pictures that change little
# hold slices of a few bytes. For every NAME:
#   NAME.ref.EXT     a short reference with the same settings
#   NAME.rec.EXT     the intact recording (other content)
# The tests cut the recording at its moov themselves. The outputs are
# committed so that tests do not change under another ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

# record OUT FRAMES FIRST_FRAME
record() {
  local out=$1 frames=$2 first=$3
  "$FFMPEG" -nostdin -v error -y \
    -f lavfi -i "testsrc2=size=640x360:rate=25,trim=start_frame=$first,setpts=PTS-STARTPTS" \
    -f lavfi -i "aevalsrc=exprs=0.4*sin(2*PI*330*t):s=48000:c=mono[tone];anoisesrc=r=48000:color=pink:seed=$first:a=0.05[noise];[tone][noise]amix=inputs=2:duration=first[out0]" \
    -map 0:v -map 1:a -frames:v "$frames" -t "$(awk -v f="$frames" 'BEGIN { printf "%.2f", f / 25 }')" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -x264-params slices=4:threads=1 \
    -c:a aac -ac 1 -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$out"
}

rm -f "$here"/*.ref.* "$here"/*.rec.*
record "$here/slices4_aac.ref.mov" 25 300
record "$here/slices4_aac.rec.mov" 150 0
