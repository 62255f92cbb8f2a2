#!/bin/sh
# Remakes x265_128x96.hevc: five 128x96 frames from libx265 in an hvc1 movie,
# turned into an Annex B byte stream (VPS, SPS, PPS, SEI, IDR slice, four
# trailing slices). Check the units with:
#   ffmpeg -i x265_128x96.hevc -c copy -bsf:v trace_headers -f null -
set -e
dir=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=128x96:rate=25 -frames:v 5 \
    -c:v libx265 -x265-params log-level=error -pix_fmt yuv420p -tag:v hvc1 "$tmp/movie.mp4"
ffmpeg -hide_banner -loglevel error -y -i "$tmp/movie.mp4" -c copy -bsf:v hevc_mp4toannexb \
    -f hevc "$dir/x265_128x96.hevc"
