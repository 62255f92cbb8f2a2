#!/usr/bin/env bash
# Makes the MPEG-2 elementary streams of the slice reader tests with the
# system's ffmpeg: short test patterns that use the slice layer's variants
# (chroma formats, interlaced macroblocks, intra VLC format, alternate scan).
# The outputs are committed; this script installs nothing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

# stream NAME SIZE FRAMES OPTIONS
stream() {
  local name=$1 size=$2 frames=$3 options=$4
  # shellcheck disable=SC2086
  "$FFMPEG" -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" \
    -fflags +bitexact -flags:v +bitexact -c:v mpeg2video -g 6 -bf 2 $options "$here/$name.m2v"
}

stream p420          320x240   12 "-pix_fmt yuv420p"
stream i422_1080     1920x1080  8 "-pix_fmt yuv422p -flags:v +ildct+ilme+bitexact -top 1 -q:v 12"
stream ivlc_alt      352x288   12 "-pix_fmt yuv420p -intra_vlc 1 -alternate_scan 1 -non_linear_quant 1 -qmax 28"
stream hq422i        720x576   12 "-pix_fmt yuv422p -q:v 2 -intra_vlc 1 -flags:v +ildct+ilme+bitexact"
stream cmv_rd        640x360   12 "-pix_fmt yuv420p -b:v 2M -mbd rd -trellis 2"
