#!/usr/bin/env bash
# Makes the fixtures of the presentation-order tests: for every NAME a short
# reference NAME.ref.mov and a longer recording NAME.rec.mov of the same
# settings (moov last; the tests cut it off), whose pictures are shown in
# another order than they are decoded:
#   mbaff*      x264 interlaced (MBAFF frames, picture order count type 0),
#               B pictures, top field first (1080i) and bottom field first (480i)
#   poc2*       x264 progressive without B pictures: picture order count type 2
#   poc1*       x264 progressive with B pictures, its order counts rewritten
#               to step by one a frame as Apple's encoders write them
#               (order-count-step.py), where x264 steps by two
#   paff_poc0/1 field pictures (two fields a sample) in a B-picture order with
#               picture order count type 0 and type 1, which no encoder here
#               writes: built by field-pictures.py from x264 intra pictures
# Layout "camera" rewrites a movie into half-second video chunks, each
# followed by the audio of the same span (../../gapaudio/data/camera-layout.py).
#   make-fixtures.sh            (needs Debian's ffmpeg and python3)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# source_movie OUT WxH SECONDS SEED VIDEO_OPTIONS AUDIO_OPTIONS
source_movie() {
  local out=$1 size=$2 seconds=$3 seed=$4 vopts=$5 aopts=$6
  # shellcheck disable=SC2086
  "$FFMPEG" -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=s=$size:r=30000/1001,hue=h=$((seed * 90)),trim=duration=$seconds" \
    -f lavfi -i "aevalsrc=exprs=0.4*sin(2*PI*(330+40*$seed)*t):s=48000:c=mono[t];anoisesrc=r=48000:color=pink:seed=$seed:a=0.08[n];[t][n]amix=inputs=2:duration=first,atrim=duration=$seconds[out0]" \
    -map 0:v -map 1:a -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
    $vopts $aopts "$out"
}

# fixture NAME LAYOUT WxH REF_S REC_S VIDEO_OPTIONS AUDIO_OPTIONS
fixture() {
  local name=$1 layout=$2 size=$3 ref_s=$4 rec_s=$5 vopts=$6 aopts=$7
  echo "making $name" >&2
  source_movie "$here/$name.ref.mov" "$size" "$ref_s" 1 "$vopts" "$aopts"
  source_movie "$here/$name.rec.mov" "$size" "$rec_s" 2 "$vopts" "$aopts"
  if [ "$layout" = camera ]; then
    python3 "$here/../../gapaudio/data/camera-layout.py" "$here/$name.ref.mov" 0.5
    python3 "$here/../../gapaudio/data/camera-layout.py" "$here/$name.rec.mov" 0.5
  fi
}

# step_one_fixture NAME LAYOUT WxH REF_S REC_S VIDEO_OPTIONS AUDIO_OPTIONS
step_one_fixture() {
  fixture "$@"
  python3 "$here/order-count-step.py" "$here/$1.ref.mov"
  python3 "$here/order-count-step.py" "$here/$1.rec.mov"
}

# field_fixture NAME POC_TYPE REF_GROUPS REC_GROUPS (groups of 3n + 1 frames, each opened by an IDR frame)
field_fixture() {
  local name=$1 poc_type=$2 ref_groups=$3 rec_groups=$4
  echo "making $name" >&2
  # Intra-only CAVLC pictures of half the frame's height, two a frame.
  "$FFMPEG" -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=s=320x96:r=60000/1001,trim=duration=2.2" -fflags +bitexact -flags:v +bitexact \
    -c:v libx264 -threads 1 -preset veryfast -profile:v baseline -x264-params keyint=1:cabac=0:8x8dct=0 \
    -bf 0 -crf 30 -f h264 "$work/fields.h264"
  python3 "$here/field-pictures.py" "$work/fields.h264" "$poc_type" "$ref_groups" "$here/$name.ref.mov"
  python3 "$here/field-pictures.py" "$work/fields.h264" "$poc_type" "$rec_groups" "$here/$name.rec.mov"
}

rm -f "$here"/*.ref.mov "$here"/*.rec.mov

x264="-c:v libx264 -threads 1 -pix_fmt yuv420p -g 15"
interlaced="$x264 -preset ultrafast -bf 2 -flags +ildct+ilme -crf 38"
twos="-c:a pcm_s16be"
aac="-c:a aac -b:a 64k"

#       name               layout size      ref rec video options                                    audio
fixture mbaff1080i_twos    ffmpeg 1920x1080 0.3 0.6 "$interlaced -x264-params interlaced=1:tff=1"    "$twos"
fixture mbaff480i_twos     ffmpeg 720x480   0.5 1.5 "$interlaced -x264-params interlaced=1:bff=1"    "$twos"
fixture mbaff480i_aac      camera 720x480   1   1.5 "$interlaced -x264-params interlaced=1:bff=1"    "$aac"
fixture poc2_twos          ffmpeg 320x240   0.5 1.5 "$x264 -preset fast -bf 0 -crf 30"               "$twos"
fixture poc2_aac           camera 320x240   1   1.5 "$x264 -preset fast -bf 0 -crf 30"               "$aac"
step_one_fixture poc1_twos ffmpeg 320x240   0.5 1.5 "$x264 -preset fast -bf 2 -crf 30"               "$twos"
step_one_fixture poc1_aac  camera 320x240   1   1.5 "$x264 -preset fast -bf 2 -crf 30"               "$aac"
field_fixture paff_poc0_twos 0 13,7 49,13
field_fixture paff_poc1_twos 1 13,7 49,13
du -cb "$here"/*.mov | tail -n 1
