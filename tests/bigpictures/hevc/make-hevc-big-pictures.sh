#!/usr/bin/env bash
# Makes H.265 ('hvc1') 1080p recordings whose key picture is larger than
# 2 MiB, as cameras at high bitrates write them: one frame of noise at a low
# QP, the same frame again (small P pictures), AAC between the pictures.
#   NAME.ref.EXT     the reference: its key picture is more than half as large
#   NAME.rec.EXT     the intact recording (other noise, other tone)
#   NAME.broken.EXT  the recording cut where its moov atom starts
# The outputs are committed so that tests do not change under another ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

# record OUT FRAMES NOISE_ROWS TONE: noise in the top NOISE_ROWS rows.
record() {
  local out=$1 frames=$2 rows=$3 tone=$4
  local seconds
  seconds=$(awk -v f="$frames" 'BEGIN { printf "%.2f", f / 25 }')
  "$FFMPEG" -nostdin -v error -y \
    -f lavfi -i "nullsrc=s=1920x1080:r=25,geq=lum='if(lt(Y,$rows),random(1)*255,128)':cb=128:cr=128,trim=end_frame=1,loop=loop=$((frames - 1)):size=1" \
    -f lavfi -i "aevalsrc=exprs=0.4*sin(2*PI*$tone*t):s=48000:c=mono,atrim=duration=$seconds" \
    -map 0:v -map 1:a -c:v libx265 -tag:v hvc1 -pix_fmt yuv420p \
    -x265-params "log-level=error:pools=none:frame-threads=1:qp=12:keyint=25" \
    -c:a aac -ac 1 -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$out"
}

name=hevc_big_aac
rm -f "$here"/*.ref.* "$here"/*.rec.* "$here"/*.broken.*
# 600 of 1080 rows of noise: a 1.25 MB key picture; the recording's is 2.25 MB.
record "$here/$name.ref.mov" 3 600 440
record "$here/$name.rec.mov" 4 1080 330
python3 "$here/../../support/cut-at-moov.py" "$here/$name.rec.mov" "$here/$name.broken.mov"
