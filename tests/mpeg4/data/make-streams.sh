#!/usr/bin/env bash
# Makes the MPEG-4 Part 2 elementary streams of the VOP reader tests with the
# system's ffmpeg: short test patterns that use the macroblock layer's
# variants (I, P and B VOPs, four motion vectors, video packets, quantiser
# matrices, escape codes at a fine quantiser), and two with tools the reader
# leaves alone (quarter samples, data partitioning). Each stream carries
# its video object layer header in front of the first VOP. The outputs are
# committed; this script installs nothing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

# stream NAME FRAMES OPTIONS [RATE]
stream() {
  local name=$1 frames=$2 options=$3 rate=${4:-25}
  # shellcheck disable=SC2086
  "$FFMPEG" -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=176x144:rate=$rate" -frames:v "$frames" \
    -fflags +bitexact -flags:v +bitexact -c:v mpeg4 -g 12 $options -bsf:v dump_extra -f m4v "$here/$name.m4v"
}

stream simple       14 "-q:v 6"
stream bframes      14 "-q:v 6 -bf 2"
# Five pictures a second: motion large enough for forward and backward fcodes that differ.
stream motion       14 "-q:v 4 -bf 2" 5
stream fine         8  "-q:v 1 -bf 1"
stream coarse       14 "-q:v 31 -bf 2"
stream mv4_matrices 14 "-q:v 4 -bf 2 -flags:v +mv4+bitexact -mpeg_quant 1"
stream qpel         6  "-q:v 4 -bf 2 -flags:v +qpel+bitexact"
stream packets      14 "-q:v 3 -bf 2 -ps 300"
stream partitioned  6  "-q:v 6 -data_partitioning 1 -ps 300"
