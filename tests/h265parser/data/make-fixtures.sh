#!/usr/bin/env bash
# Makes the H.265 byte-stream fixtures in this folder with Debian's ffmpeg and
# libx265, and next to each NAME.hevc the NAME.expected text that
# extract-expected.py takes from ffmpeg's trace_headers, so the tests need no
# ffmpeg. Rerunning replaces every output; this script installs nothing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}
for tool in "$FFMPEG" python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "make-fixtures: $tool not found (install Debian's ffmpeg and python3)" >&2
    exit 1
  fi
done

# encode NAME FRAMES PIX_FMT X265_PARAMS
encode() {
  local name=$1 frames=$2 pix_fmt=$3 params=$4
  "$FFMPEG" -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc=size=128x96:rate=25" -frames:v "$frames" \
    -c:v libx265 -pix_fmt "$pix_fmt" -x265-params "log-level=error:$params" \
    -f hevc "$here/$name.hevc"
  "$FFMPEG" -hide_banner -nostats -i "$here/$name.hevc" -c copy \
    -bsf:v trace_headers -f null - 2>&1 |
    python3 "$here/extract-expected.py" >"$here/$name.expected"
}

# P slices only, one slice per picture, weighted prediction; keeps the
# encoder's user-data SEI.
encode x265_p_only 4 yuv420p "bframes=0:ref=1:ctu=32:weightp=1"
# B-frames in a pyramid with weighted bi-prediction.
encode x265_bframes 8 yuv420p "info=0:b-adapt=0:bframes=3:b-pyramid=1:ref=3:weightb=1:ctu=32"
# Four slices per picture with wavefront entry points.
encode x265_slices 4 yuv420p "info=0:slices=4:ctu=16:wpp=1:b-adapt=0:bframes=2:frame-threads=1"
# MD5 decoded-picture hash in suffix SEI units.
encode x265_hash 3 yuv420p "info=0:hash=1:b-adapt=0:bframes=1"
# HRD parameters with buffering period and picture timing SEI.
encode x265_hrd 4 yuv420p "info=0:hrd=1:vbv-bufsize=500:vbv-maxrate=400:b-adapt=0:bframes=2"
# Main 10 with mastering display and content light level SEI.
encode x265_hdr10 3 yuv420p10le \
  "info=0:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400"
