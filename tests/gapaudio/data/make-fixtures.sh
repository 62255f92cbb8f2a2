#!/usr/bin/env bash
# Makes the fixtures of the gap-audio repair table: for every NAME a short
# reference NAME.ref.mov and a longer recording NAME.rec.mov of the same
# settings (moov last; the test cuts it off). Layout "ffmpeg" keeps the
# muxer's own interleave; "camera" rewrites the recording and the reference
# into half-second video chunks, each followed by the audio of the same span
# (camera-layout.py).
#   make-fixtures.sh            (needs Debian's ffmpeg and python3)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
data=$here/../../data
FFMPEG=${FFMPEG:-ffmpeg}

# source_movie OUT WxH RATE SECONDS CHANNELS SAMPLE_RATE SEED VIDEO_OPTIONS AUDIO_OPTIONS
source_movie() {
  local out=$1 size=$2 rate=$3 seconds=$4 channels=$5 srate=$6 seed=$7 vopts=$8 aopts=$9 layout=mono
  local tones="0.4*sin(2*PI*(330+40*$seed)*t)"
  if [ "$channels" = 2 ]; then
    layout=stereo
    tones="$tones|0.4*sin(2*PI*(415+40*$seed)*t)"
  fi
  # Noisy pictures make pictures as big as a camera's at a small size.
  # shellcheck disable=SC2086
  "$FFMPEG" -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=s=$size:r=$rate,noise=alls=10:allf=t,trim=duration=$seconds" \
    -f lavfi -i "aevalsrc=exprs=$tones:s=$srate:c=$layout[t];anoisesrc=r=$srate:color=pink:seed=$seed:a=0.08,aformat=channel_layouts=$layout[n];[t][n]amix=inputs=2:duration=first,atrim=duration=$seconds[out0]" \
    -map 0:v -map 1:a -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
    $vopts $aopts "$out"
}

# fixture NAME LAYOUT WxH RATE REF_S REC_S CHANNELS SAMPLE_RATE VIDEO_OPTIONS AUDIO_OPTIONS [POST...]
fixture() {
  local name=$1 layout=$2 size=$3 rate=$4 ref_s=$5 rec_s=$6 channels=$7 srate=$8 vopts=$9 aopts=${10}
  local post=("${@:11}")
  echo "making $name" >&2
  source_movie "$here/$name.ref.mov" "$size" "$rate" "$ref_s" "$channels" "$srate" 1 "$vopts" "$aopts"
  source_movie "$here/$name.rec.mov" "$size" "$rate" "$rec_s" "$channels" "$srate" 2 "$vopts" "$aopts"
  local movie
  for movie in "$here/$name.ref.mov" "$here/$name.rec.mov"; do
    if [ ${#post[@]} -gt 0 ]; then "${post[0]}" "$movie" "${post[@]:1}"; fi
    if [ "$layout" = camera ]; then python3 "$here/camera-layout.py" "$movie" 0.5; fi
  done
}

# The AIC frames of the shared fixture script: fixed-size raw frames with AIC headers.
aic_frames() {
  sed -n '/^aic_frames() {/,/^}/p' "$data/make-fixtures.sh" >"$here/.aic_frames.sh"
  # shellcheck disable=SC1091
  source "$here/.aic_frames.sh"
  rm -f "$here/.aic_frames.sh"
  aic_frames "$@"
}

rm -f "$here"/*.ref.mov "$here"/*.rec.mov

x264="-c:v libx264 -threads 1 -preset fast -pix_fmt yuv420p -g 25 -bf 2"
x265="-c:v libx265 -tag:v hvc1 -pix_fmt yuv420p -g 25 -x265-params log-level=error:pools=none:frame-threads=1"
prores="-c:v prores_ks -pix_fmt yuv422p10le -profile:v"
mjpeg="-c:v mjpeg -pix_fmt yuvj420p -q:v 8"
mpeg2="-c:v mpeg2video -tag:v xd5e -pix_fmt yuv422p -g 12 -bf 2 -b:v 400k"
mpeg4="-c:v mpeg4 -pix_fmt yuv420p -g 25 -q:v 6"
dv="-c:v dvvideo -pix_fmt yuv411p"
aic="-c:v rawvideo -pix_fmt uyvy422"
aac48="-c:a aac -b:a 96k"
aac44="-c:a aac -b:a 64k"

#       name               layout size    rate ref rec ch rate  video options   audio options
fixture h264_twos          ffmpeg 160x120 25   0.4 1   1 48000 "$x264"         "-c:a pcm_s16be"
fixture h264_aac48         camera 160x120 25   1   1.5 2 48000 "$x264"         "$aac48"
fixture hevc50p_sowt       ffmpeg 160x120 50   0.4 1   1 48000 "$x265"         "-c:a pcm_s16le"
fixture hevc_aac44         camera 160x120 25   1   1.5 1 44100 "$x265"         "$aac44"
fixture prores_in24        ffmpeg 128x96  25   0.4 1   1 48000 "$prores 2"     "-c:a pcm_s24be"
fixture proreslt_twos      ffmpeg 128x96  25   0.4 1   1 48000 "$prores 1"     "-c:a pcm_s16be"
fixture prores_sowt        camera 128x96  25   1   1.5 2 22050 "$prores 0"     "-c:a pcm_s16le"
fixture mjpeg_pcm22        camera 160x120 25   1   1.5 1 22050 "$mjpeg"        "-c:a pcm_s16le"
fixture mpeg2_sowt         ffmpeg 160x120 25   0.5 1   1 48000 "$mpeg2"        "-c:a pcm_s16le"
fixture mpeg2_twos         camera 160x120 25   1   1.5 1 48000 "$mpeg2"        "-c:a pcm_s16be"
fixture mpeg4_aac48        ffmpeg 160x120 25   1   1.5 2 48000 "$mpeg4"        "$aac48"
fixture mpeg4_twos         camera 160x120 25   1   1.5 1 22050 "$mpeg4"        "-c:a pcm_s16be"
fixture aic_pcm22          camera 48x32   25   1   1.5 1 22050 "$aic"          "-c:a pcm_s16le" aic_frames 960x540
fixture aic_twos           ffmpeg 48x32   25   0.4 1   1 48000 "$aic"          "-c:a pcm_s16be" aic_frames 960x540
du -cb "$here"/*.mov | tail -n 1
