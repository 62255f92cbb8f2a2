#!/usr/bin/env bash
# Makes a short H.264 movie with two PCM audio tracks (two tones), as cameras
# with two microphones write them, for the simulated-scan test.
# The output is committed so that tests do not change under another ffmpeg.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}
"$FFMPEG" -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=48000 -f lavfi -i sine=frequency=660:sample_rate=48000 \
  -t 1 -map 0 -map 1 -map 2 -c:v libx264 -preset veryfast -c:a pcm_s16le \
  -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$here/two_pcm_tracks.mov"
