#!/usr/bin/env bash
# Makes the H.265 ('hvc1') recordings for the H.265 repair tests, each with
# the libx265 settings a camera might use. For every NAME:
#   NAME.ref.EXT     a short reference with the same settings
#   NAME.rec.EXT     the intact recording (other content)
#   NAME.broken.EXT  the recording cut where its moov atom starts
# The outputs are committed so that tests do not change under another ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

# record OUT FRAMES FIRST_FRAME TONE X265_PARAMS PIX_FMT AUDIO_CODEC
record() {
  local out=$1 frames=$2 first=$3 tone=$4 params=$5 pixfmt=$6 acodec=$7
  local seconds
  seconds=$(awk -v f="$frames" 'BEGIN { printf "%.2f", f / 25 }')
  "$FFMPEG" -nostdin -v error -y \
    -f lavfi -i "testsrc2=size=176x144:rate=25,trim=start_frame=$first,setpts=PTS-STARTPTS" \
    -f lavfi -i "aevalsrc=exprs=0.4*sin(2*PI*$tone*t):s=48000:c=mono[tone];anoisesrc=r=48000:color=pink:seed=$first:a=0.05[noise];[tone][noise]amix=inputs=2:duration=first[out0]" \
    -map 0:v -map 1:a -t "$seconds" -frames:v "$frames" \
    -c:v libx265 -tag:v hvc1 -pix_fmt "$pixfmt" \
    -x265-params "log-level=error:$params" \
    -c:a "$acodec" -ac 1 \
    -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$out"
}

# fixture NAME EXT REF_FRAMES REC_FRAMES X265_PARAMS PIX_FMT AUDIO_CODEC
fixture() {
  local name=$1 ext=$2 refFrames=$3 recFrames=$4 params=$5 pixfmt=$6 acodec=$7
  echo "making $name.$ext" >&2
  record "$here/$name.ref.$ext" "$refFrames" 0 440 "$params" "$pixfmt" "$acodec"
  record "$here/$name.rec.$ext" "$recFrames" 250 330 "$params" "$pixfmt" "$acodec"
  python3 "$here/../../support/cut-at-moov.py" "$here/$name.rec.$ext" "$here/$name.broken.$ext"
}

rm -f "$here"/*.ref.* "$here"/*.rec.* "$here"/*.broken.*

# One thread, so that a rerun gives the same bytes; this libx265 crashes when
# it cuts slices single-threaded, so the slice fixture leaves threads alone.
one="pools=none:frame-threads=1"

# Plain P pictures, no B-frames.
fixture hevc_nobframes_aac  mov 10 30 "$one:keyint=15:bframes=0"                     yuv420p "aac"
# B-pyramid of four B-frames: negative composition offsets.
fixture hevc_pyramid_twos   mov 10 30 "$one:keyint=25:bframes=4:b-pyramid=1"         yuv420p pcm_s16be
# Open GOP: CRA pictures followed by RASL pictures.
fixture hevc_opengop_aac    mp4 12 36 "$one:keyint=12:min-keyint=12:open-gop=1:bframes=3:scenecut=0" yuv420p "aac"
# Four slices per picture.
fixture hevc_slices_sowt    mov 10 30 "keyint=15:bframes=2:ctu=16:slices=4"          yuv420p pcm_s16le
# Decoded picture hash (suffix SEI), buffering period and picture timing (prefix SEI).
fixture hevc_sei_aac        mov 10 30 "$one:keyint=15:bframes=2:hash=1:hrd=1:vbv-maxrate=400:vbv-bufsize=400" yuv420p "aac"
# VPS, SPS and PPS again before every keyframe, an access unit delimiter in every sample.
fixture hevc_repeat_aac     mp4 10 30 "$one:keyint=10:bframes=2:repeat-headers=1:aud=1" yuv420p "aac"
# 10-bit samples.
fixture hevc_10bit_sowt     mov 10 30 "$one:keyint=15:bframes=2"                     yuv420p10le pcm_s16le
# A GOP longer than MaxPicOrderCntLsb (64, the least libx265 writes for it):
# the LSB wraps inside it.
fixture hevc_longgop_aac    mov 10 90 "$one:keyint=100:min-keyint=100:scenecut=0:bframes=2:log2-max-poc-lsb=4" yuv420p "aac"

# Two recordings one after the other in one media data atom, as a camera
# that starts the next recording in the same file: the first holds 320
# pictures of open GOPs (CRA pictures, counts up to 319), then the second
# starts again from an IDR picture with count 0. Tiny pictures at 50 fps
# keep it small; the audio ends last, as a camera's does.
#   hevc_restart_aac.broken.mov  the recording's media data twice, no index
restart() {
  local out=$1 frames=$2 first=$3 tone=$4
  "$FFMPEG" -nostdin -v error -y \
    -f lavfi -i "testsrc2=size=64x64:rate=50,trim=start_frame=$first:end_frame=$((first + frames)),setpts=PTS-STARTPTS" \
    -f lavfi -i "sine=frequency=$tone:sample_rate=48000,atrim=duration=$(awk -v f="$frames" 'BEGIN { printf "%.2f", f / 50 + 0.1 }')" \
    -map 0:v -map 1:a -c:v libx265 -tag:v hvc1 -pix_fmt yuv420p \
    -x265-params "log-level=error:$one:keyint=50:open-gop=1:bframes=3" \
    -c:a aac -ac 1 -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$out"
}
echo "making hevc_restart_aac.mov" >&2
restart "$here/hevc_restart_aac.ref.mov" 25 0 440
restart "$here/hevc_restart_aac.rec.mov" 320 100 330
python3 - "$here/hevc_restart_aac.rec.mov" "$here/hevc_restart_aac.broken.mov" <<'PY'
import struct, sys

data = open(sys.argv[1], "rb").read()
pos, ftyp, media = 0, None, None
while pos + 8 <= len(data):
    size, kind = struct.unpack(">I4s", data[pos:pos + 8])
    header = 8
    if size == 1:
        size, header = struct.unpack(">Q", data[pos + 8:pos + 16])[0], 16
    if kind == b"ftyp":
        ftyp = data[pos:pos + size]
    if kind == b"mdat":
        media = data[pos + header:pos + size]
    pos += size
twice = media + media
open(sys.argv[2], "wb").write(ftyp + struct.pack(">I4sQ", 1, b"mdat", 16 + len(twice)) + twice)
PY
