#!/usr/bin/env bash
# Makes the recordings of the sound-edge tests with the system's ffmpeg: the
# sound at the edges of a recording, where no picture stands beside it. For
# each NAME a recording NAME.rec.EXT (moov last; the test cuts it) and a
# short reference NAME.ref.EXT of the same settings.
# Sound written ahead of the pictures, which a recording cut inside its last
# picture holds past that picture's time:
#   aac_preload      mov  H.264 of one slice a picture, stereo AAC 48 kHz;
#                         ffmpeg's interleave with the sound half a second ahead
#   sowt_preload     mov  the same with mono 16-bit PCM at 22.05 kHz
#   aac_camera       mov  H.264 with an access unit delimiter and two slices,
#                         mono AAC 44.1 kHz; half-second chunks, the sound of
#                         each span written before its pictures
#   sowt_camera      mov  the same pictures with mono 16-bit PCM at 22.05 kHz
# The first AAC frame before any picture (ffmpeg puts it right after the
# media data header, a fill element naming the encoder at its head) and tiny
# silent last frames (the sound fades out) at device sizes, 720p:
#   dash_mono22      mp4  30 fps, mono AAC 22.05 kHz (a dash camera)
#   hfr_720p120      mp4  120 fps, stereo AAC 48 kHz
#   android_baseline mp4  H.264 Baseline 30 fps, stereo AAC 48 kHz
# MPEG-2 beside AAC, whose pictures the scan walks through: a reference
# whose first chunk is one frame, and noise inside the pictures that decodes
# as a frame now and then:
#   mpeg2_aac        mp4  MPEG-2 320x240 30 fps, stereo AAC 48 kHz
# The outputs are committed so that tests do not change under another ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}
layout=$here/../../gapaudio/data/camera-layout.py
quiet=(-nostdin -hide_banner -loglevel error -y)
exact=(-map_metadata -1 -fflags +bitexact -flags:v +bitexact)

# take OUT SECONDS SIZE RATE AUDIO_RATE LAYOUT ARGS...: test pictures and a
# tone over soft noise that fades out in its last half second.
take() {
  local out=$1 seconds=$2 size=$3 rate=$4 arate=$5 channels=$6
  shift 6
  local fade
  fade=$(awk "BEGIN { print $seconds - 0.5 }")
  "$FFMPEG" "${quiet[@]}" -f lavfi -i "testsrc2=s=$size:r=$rate:d=$seconds" \
    -f lavfi -i "sine=f=523:r=$arate:d=$seconds,volume=0.3[t];anoisesrc=c=pink:a=0.05:r=$arate:d=$seconds:seed=5[n];[t][n]amix=inputs=2,afade=t=out:st=$fade:d=0.5,aformat=channel_layouts=$channels" \
    -map 0:v -map 1:a "${exact[@]}" "$@" "$out"
}

# pair NAME EXT REC_SECONDS REF_SECONDS ARGS...
pair() {
  local name=$1 ext=$2 rec=$3 ref=$4
  shift 4
  take "$here/$name.rec.$ext" "$rec" "$@"
  take "$here/$name.ref.$ext" "$ref" "$@"
}

x264=(-c:v libx264 -threads 1 -preset veryfast -pix_fmt yuv420p -g 30)
camera=(-c:v libx264 -threads 1 -preset veryfast -pix_fmt yuv420p -x264opts aud=1:slices=2:keyint=25
  -bsf:v filter_units=remove_types=6)

pair aac_preload mov 2 1 160x120 25 48000 stereo "${x264[@]}" -b:v 100k -c:a aac -b:a 96k -audio_preload 500000
pair sowt_preload mov 2 1 160x120 25 22050 mono "${x264[@]}" -b:v 100k -c:a pcm_s16le -audio_preload 500000
pair aac_camera mov 2 1.2 160x120 25 44100 mono "${camera[@]}" -b:v 100k -c:a aac -b:a 64k
pair sowt_camera mov 2 1.2 160x120 25 22050 mono "${camera[@]}" -b:v 100k -c:a pcm_s16le
for movie in aac_camera sowt_camera; do
  for kind in rec ref; do python3 "$layout" "$here/$movie.$kind.mov" 0.5 sound-first; done
done

pair dash_mono22 mp4 2 1 1280x720 30 22050 mono "${x264[@]}" -b:v 150k -c:a aac -b:a 32k
pair hfr_720p120 mp4 2 1 1280x720 120 48000 stereo "${x264[@]}" -b:v 300k -c:a aac -b:a 128k
pair android_baseline mp4 2 1 1280x720 30 48000 stereo "${x264[@]}" -profile:v baseline -b:v 200k -c:a aac -b:a 96k
pair mpeg2_aac mp4 2 1 320x240 30 48000 stereo -c:v mpeg2video -q:v 8 -c:a aac -b:a 96k
