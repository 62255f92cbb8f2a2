#!/usr/bin/env bash
# Makes the recordings of the card tests: several whole movies (mdat, then
# moov) that a camera wrote one after the other, so that a card holds them
# back to back. For every NAME:
#   NAME.ref.EXT     a short reference with the same settings
#   NAME.rec.EXT     the first recording
#   NAME.second.EXT  the second recording
#   NAME.third.EXT   the third recording
# Each recording holds far more than 64 KiB, so that whatever a unit read in
# one moov could swallow lies inside the next recording. The outputs are
# committed so that tests do not change under another ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

# record OUT SECONDS FIRST_FRAME SIZE VIDEO_OPTIONS... -- AUDIO_OPTIONS...
record() {
  local out=$1 seconds=$2 first=$3 size=$4
  shift 4
  local video=() audio=()
  while [ "$1" != -- ]; do video+=("$1"); shift; done
  shift
  audio=("$@")
  "$FFMPEG" -nostdin -v error -y \
    -f lavfi -i "testsrc2=size=$size:rate=25,trim=start_frame=$first,setpts=PTS-STARTPTS,noise=alls=12:allf=t" \
    -f lavfi -i "aevalsrc=exprs=0.4*sin(2*PI*(300+$first)*t):s=48000:c=mono[tone];anoisesrc=r=48000:color=pink:seed=$first:a=0.05[noise];[tone][noise]amix=inputs=2:duration=first[out0]" \
    -map 0:v -map 1:a -t "$seconds" "${video[@]}" "${audio[@]}" -ac 1 \
    -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$out"
}

# card NAME EXT SIZE SECONDS VIDEO_OPTIONS... -- AUDIO_OPTIONS...
card() {
  local name=$1 ext=$2 size=$3 seconds=$4
  shift 4
  echo "making $name.$ext" >&2
  record "$here/$name.ref.$ext" 0.4 0 "$size" "$@"
  record "$here/$name.rec.$ext" "$seconds" 100 "$size" "$@"
  record "$here/$name.second.$ext" "$seconds" 200 "$size" "$@"
  record "$here/$name.third.$ext" "$seconds" 300 "$size" "$@"
}

rm -f "$here"/*.ref.* "$here"/*.rec.* "$here"/*.second.* "$here"/*.third.*

# A camera's H.264: a delimiter first, parameter sets before every key
# picture, SEI in every sample, AAC, MP4.
card h264_camera mp4 320x180 1.6 -c:v libx264 -preset veryfast -pix_fmt yuv420p \
  -x264opts aud=1:repeat-headers=1:nal-hrd=vbr:bitrate=500:vbv-maxrate=500:vbv-bufsize=500:keyint=25:bframes=2:threads=1 \
  -- -c:a aac -b:a 96k
# H.265 with its parameter sets in the hvcC of every moov.
card hevc_card mov 320x240 1.6 -c:v libx265 -tag:v hvc1 -pix_fmt yuv420p \
  -x265-params log-level=error:pools=none:frame-threads=1:keyint=25:bframes=2:bitrate=500 \
  -- -c:a aac -b:a 96k
# A frame codec: Motion JPEG with PCM.
card mjpeg_card mov 128x96 1.2 -c:v mjpeg -q:v 10 -pix_fmt yuvj420p -- -c:a pcm_s16le
