#!/usr/bin/env bash
# Makes the fixtures of the MPEG-2 slice repair table: for every NAME a short
# reference NAME.ref.mov and a longer recording NAME.rec.mov of the same
# settings (moov last; the test cuts it off). Layout "ffmpeg" keeps the
# muxer's own interleave (a chunk of PCM after every picture or two);
# "chunks" rewrites both into 0.7 s of video, then the audio of the same span
# (camera-layout.py of the gap-audio fixtures), so that a chunk boundary falls
# inside a group of pictures (12 pictures, 0.48 s at 25 fps).
#   make-fixtures.sh            (needs Debian's ffmpeg and python3)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
layout_script=$here/../../gapaudio/data/camera-layout.py
FFMPEG=${FFMPEG:-ffmpeg}

# source_movie OUT WxH SECONDS SEED VIDEO_OPTIONS AUDIO_OPTIONS
source_movie() {
  local out=$1 size=$2 seconds=$3 seed=$4 vopts=$5 aopts=$6
  local tones="0.4*sin(2*PI*(330+40*$seed)*t)"
  # shellcheck disable=SC2086
  "$FFMPEG" -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=s=$size:r=25,noise=alls=6:allf=t,trim=duration=$seconds" \
    -f lavfi -i "aevalsrc=exprs=$tones:s=48000:c=mono[t];anoisesrc=r=48000:color=pink:seed=$seed:a=0.05,aformat=channel_layouts=mono[n];[t][n]amix=inputs=2:duration=first,atrim=duration=$seconds[out0]" \
    -map 0:v -map 1:a -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
    $vopts $aopts "$out"
}

# ffmpeg refuses some QuickTime codes for MPEG-2 and picks its own XDCAM code
# by picture size (xd5c for 1080i): the video sample entry, the first, is
# renamed (the same length, so no offset moves).
rename_code() {
  python3 - "$1" "$2" <<'PY'
import sys
path, code = sys.argv[1], sys.argv[2].encode()
data = bytearray(open(path, "rb").read())
stsd = data.find(b"stsd")
if stsd < 0 or not data[stsd + 16:stsd + 18] == b"xd":
    sys.exit("rename_code: no XDCAM sample entry first")
at = stsd + 16
data[at:at + 4] = code
open(path, "wb").write(data)
PY
}

# fixture NAME LAYOUT CODE WxH VIDEO_OPTIONS AUDIO_OPTIONS
fixture() {
  local name=$1 layout=$2 code=$3 size=$4 vopts=$5 aopts=$6
  echo "making $name" >&2
  local tag="-tag:v xd5e"
  if [ "$code" = mp4v ]; then tag=""; fi
  source_movie "$here/$name.ref.mov" "$size" 0.6 1 "$vopts $tag" "$aopts"
  source_movie "$here/$name.rec.mov" "$size" 1.6 2 "$vopts $tag" "$aopts"
  local movie
  for movie in "$here/$name.ref.mov" "$here/$name.rec.mov"; do
    if [ "$code" != mp4v ]; then rename_code "$movie" "$code"; fi
    if [ "$layout" = chunks ]; then python3 "$layout_script" "$movie" 0.7; fi
  done
}

rm -f "$here"/*.ref.mov "$here"/*.rec.mov

hd422="-c:v mpeg2video -pix_fmt yuv422p -g 12 -bf 2 -b:v 300k"
sd420="-c:v mpeg2video -pix_fmt yuv420p -g 12 -bf 2 -b:v 300k"
# Interlaced 4:2:2 at 1080 lines: field and frame prediction, field DCT.
hd422i="-c:v mpeg2video -pix_fmt yuv422p -g 12 -bf 2 -q:v 24 -flags:v +ildct+ilme+bitexact -top 1"
twos="-c:a pcm_s16be"
in24="-c:a pcm_s24be"

#       name             layout code size      video     audio
fixture mpg2_twos        ffmpeg MPG2 160x120   "$sd420"  "$twos"
fixture mpg2_in24        chunks MPG2 160x120   "$sd420"  "$in24"
fixture xd5d_in24        ffmpeg xd5d 160x120   "$hd422"  "$in24"
fixture xd5d_twos        chunks xd5d 160x120   "$hd422"  "$twos"
fixture xd5e_twos        ffmpeg xd5e 160x120   "$hd422"  "$twos"
fixture xd5e_in24        chunks xd5e 160x120   "$hd422"  "$in24"
fixture xdvc_in24        ffmpeg xdvc 160x120   "$sd420"  "$in24"
fixture xdvc_twos        chunks xdvc 160x120   "$sd420"  "$twos"
fixture xd5e_1080i_twos  chunks xd5e 1920x1080 "$hd422i" "$twos"
fixture xd5e_1080i_in24  ffmpeg xd5e 1920x1080 "$hd422i" "$in24"
fixture mpeg4_twos       ffmpeg mp4v 160x120   "-c:v mpeg4 -pix_fmt yuv420p -g 12 -q:v 6" "$twos"
