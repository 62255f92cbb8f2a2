#!/usr/bin/env bash
# Makes hevc_still_track.mp4: H.265 pictures and, as a phone's motion photo
# holds it, a second H.265 picture track of one still at twice the size,
# stored after the pictures with its own parameter sets in front of it; no
# sound.
#   NAME.ref.mp4, NAME.rec.mp4, NAME.broken.mp4 as make-hevc-recordings.sh makes them
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}
name=hevc_still_track

# record OUT FRAMES FIRST_FRAME
record() {
  local out=$1 frames=$2 first=$3
  # The still's time after the pictures' puts it after them in the media data.
  "$FFMPEG" -nostdin -v error -y \
    -f lavfi -i "testsrc2=size=176x144:rate=25,trim=start_frame=$first:end_frame=$((first + frames)),setpts=PTS-STARTPTS" \
    -itsoffset 1.3 -f lavfi -i "testsrc=size=352x288:rate=25:duration=0.04" \
    -map 0:v -map 1:v -fps_mode passthrough -c:v libx265 -tag:v hvc1 -pix_fmt yuv420p \
    -x265-params:v:0 "log-level=error:pools=none:frame-threads=1:keyint=15:bframes=2" \
    -x265-params:v:1 "log-level=error:pools=none:frame-threads=1:repeat-headers=1" \
    -map_metadata -1 -fflags +bitexact -flags:v +bitexact "$out"
}

record "$here/$name.ref.mp4" 10 0
record "$here/$name.rec.mp4" 30 250
python3 "$here/../../support/cut-at-moov.py" "$here/$name.rec.mp4" "$here/$name.broken.mp4"
