#!/usr/bin/env bash
# Makes the recordings of the AAC frame tests with the system's ffmpeg: AAC
# of every channel layout and of many sample rates, whose loudness differs
# from the reference's. For each NAME:
#   NAME.rec.EXT      the intact recording: a tone over brown noise
#   NAME.broken.EXT   the recording cut where its moov atom starts
#   NAME.ref.EXT      a short reference, quieter than the recording (a soft tone)
#   NAME.loudref.EXT  a short reference, louder than the recording (white noise)
# h264_mono22    mp4  H.264 30 fps, mono AAC 22.05 kHz (dash camera)
# h264_mono44    mov  camera layout (access unit delimiter, two slices), mono 44.1 kHz
# h264_mono48    mp4  mono 48 kHz
# h264_stereo32  mov  23.976 fps, stereo 32 kHz
# h264_51        mp4  5.1 AAC 48 kHz (SCE CPE CPE LFE)
# h265_mono44    mp4  H.265, mono 44.1 kHz
# h264_aac_in24  mov  a stereo AAC track, a mono 24-bit PCM track and a timecode track
# h264_aac_in24_camera  mov  the same in a camera layout: half a second of
#                pictures as one chunk, then the AAC and the PCM of that span
#                as one chunk each (gapaudio/data/camera-layout.py)
# h264_lavc     mp4  stereo AAC 48 kHz as ffmpeg writes it unless told to be
#                bitexact: frames 0 and 256 open with a fill element that
#                names the encoder ("Lavc...")
# h264_51_lavc  mp4  5.1 AAC 48 kHz, the same fill elements: a frame opens with
#                an SCE of tag 0 (first byte 0x00 or 0x01), as a length prefix does
# h265_lavc     mp4  H.265, stereo AAC 48 kHz with those fill elements
# mpeg4_lavc    mp4  MPEG-4 Part 2, the same: no picture ends before the sound,
#                so a frame that opens with a fill element may stand anywhere
# mpeg2_lavc    mp4  MPEG-2, the same
# h264_silent_end mp4 mono AAC 44.1 kHz whose sound outlasts the pictures and
#                ends in silence: the recording ends with a tiny frame
# The outputs are committed so that tests do not change under another ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

quiet=(-nostdin -hide_banner -loglevel error -y)
common=(-map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact)

# The sound of a take: the recording's, or a quieter or louder reference's.
sound() { # KIND RATE CHANNELS SECONDS
  case $1 in
    rec) echo "sine=f=523:r=$2:d=$4,volume=0.3[t];anoisesrc=c=brown:a=0.3:r=$2:d=$4:seed=7[n];[t][n]amix=inputs=2,aformat=channel_layouts=$3" ;;
    quiet) echo "sine=f=440:r=$2:d=$4,volume=0.05,aformat=channel_layouts=$3" ;;
    loud) echo "anoisesrc=c=white:a=0.9:r=$2:d=$4:seed=3,aformat=channel_layouts=$3" ;;
  esac
}

video() { # RATE SECONDS START_SECONDS
  echo "testsrc2=s=160x120:r=$1:d=$2,trim=start=$3,setpts=PTS-STARTPTS"
}

# One take: OUT KIND SECONDS VIDEO_CODEC_ARGS... -- AUDIO_ARGS...
take() {
  local out=$1 kind=$2 seconds=$3 rate=$4 arate=$5 layout=$6
  shift 6
  local start=0
  [ "$kind" = rec ] && start=2
  "$FFMPEG" "${quiet[@]}" -f lavfi -i "$(video "$rate" "$((seconds + 2))" "$start"),trim=duration=$seconds" \
    -f lavfi -i "$(sound "$kind" "$arate" "$layout" "$seconds")" -map 0:v -map 1:a "${common[@]}" "$@" "$out"
}

x264=(-c:v libx264 -threads 1 -preset veryfast -g 25 -b:v 150k -pix_fmt yuv420p)
camera=(-c:v libx264 -threads 1 -preset veryfast -x264opts aud=1:slices=2:bframes=2:keyint=25 -b:v 150k
  -bsf:v filter_units=remove_types=6)
x265=(-c:v libx265 -x265-params log-level=error:keyint=25 -b:v 150k -tag:v hvc1)

make() { # NAME EXT RATE AUDIO_RATE LAYOUT ARGS...
  local name=$1 ext=$2
  shift 2
  take "$here/$name.rec.$ext" rec 3 "$@"
  take "$here/$name.ref.$ext" quiet 1 "$@"
  take "$here/$name.loudref.$ext" loud 1 "$@"
  python3 "$here/../../support/cut-at-moov.py" "$here/$name.rec.$ext" "$here/$name.broken.$ext"
}

make h264_mono22 mp4 30 22050 mono "${x264[@]}" -c:a aac -b:a 48k
make h264_mono44 mov 25 44100 mono "${camera[@]}" -c:a aac -b:a 64k
make h264_mono48 mp4 25 48000 mono "${x264[@]}" -c:a aac -b:a 64k
make h264_stereo32 mov 24000/1001 32000 stereo "${x264[@]}" -c:a aac -b:a 96k
make h264_51 mp4 25 48000 5.1 "${x264[@]}" -c:a aac -b:a 384k
make h265_mono44 mp4 25 44100 mono "${x265[@]}" -c:a aac -b:a 64k

# AAC + 24-bit PCM + timecode in MOV: the second sound is a copy of the first, as 'in24'.
in24() { # OUT KIND SECONDS
  local start=0
  [ "$2" = rec ] && start=2
  "$FFMPEG" "${quiet[@]}" -f lavfi -i "$(video 25 "$(($3 + 2))" "$start"),trim=duration=$3" \
    -f lavfi -i "$(sound "$2" 48000 stereo "$3")" -map 0:v -map 1:a -map 1:a "${common[@]}" "${x264[@]}" \
    -c:a:0 aac -b:a:0 96k -c:a:1 pcm_s24be -ac:a:1 1 -timecode 01:00:00:00 "$1"
}
in24 "$here/h264_aac_in24.rec.mov" rec 2
in24 "$here/h264_aac_in24.ref.mov" quiet 1
in24 "$here/h264_aac_in24.loudref.mov" loud 1
python3 "$here/../../support/cut-at-moov.py" "$here/h264_aac_in24.rec.mov" "$here/h264_aac_in24.broken.mov"
for kind in rec ref loudref; do
  cp "$here/h264_aac_in24.$kind.mov" "$here/h264_aac_in24_camera.$kind.mov"
  python3 "$here/../../gapaudio/data/camera-layout.py" "$here/h264_aac_in24_camera.$kind.mov" 0.5
done
python3 "$here/../../support/cut-at-moov.py" "$here/h264_aac_in24_camera.rec.mov" "$here/h264_aac_in24_camera.broken.mov"

# Takes whose AAC frames are written as ffmpeg writes them by default.
# OUT KIND SECONDS RATE AUDIO_RATE LAYOUT ARGS...
take_unmarked() {
  local out=$1 kind=$2 seconds=$3 rate=$4 arate=$5 layout=$6
  shift 6
  local start=0
  [ "$kind" = rec ] && start=2
  "$FFMPEG" "${quiet[@]}" -f lavfi -i "$(video "$rate" "$((seconds + 2))" "$start"),trim=duration=$seconds" \
    -f lavfi -i "$(sound "$kind" "$arate" "$layout" "$seconds")" -map 0:v -map 1:a -map_metadata -1 \
    -fflags +bitexact -flags:v +bitexact "$@" "$out"
}
make_unmarked() { # NAME EXT RATE AUDIO_RATE LAYOUT ARGS...
  local name=$1 ext=$2
  shift 2
  take_unmarked "$here/$name.rec.$ext" rec 6 "$@"
  take_unmarked "$here/$name.ref.$ext" quiet 1 "$@"
  take_unmarked "$here/$name.loudref.$ext" loud 1 "$@"
  python3 "$here/../../support/cut-at-moov.py" "$here/$name.rec.$ext" "$here/$name.broken.$ext"
}
make_unmarked h264_lavc mp4 25 48000 stereo "${x264[@]}" -b:v 60k -c:a aac -b:a 48k
make_unmarked h264_51_lavc mp4 25 48000 5.1 "${x264[@]}" -b:v 60k -c:a aac -b:a 160k
make_unmarked h265_lavc mp4 25 48000 stereo "${x265[@]}" -b:v 60k -c:a aac -b:a 48k
make_unmarked mpeg4_lavc mp4 25 48000 stereo -c:v mpeg4 -q:v 24 -c:a aac -b:a 48k
make_unmarked mpeg2_lavc mp4 25 48000 stereo -c:v mpeg2video -q:v 24 -c:a aac -b:a 48k

# Sound a second longer than the pictures, its last half second silent.
silent_end() { # OUT KIND
  local start=0 tone="sine=f=523:r=44100:d=2.5,volume=0.3"
  [ "$2" = rec ] && start=2
  [ "$2" = loud ] && tone="anoisesrc=c=white:a=0.9:r=44100:d=2.5:seed=3"
  "$FFMPEG" "${quiet[@]}" -f lavfi -i "$(video 25 4 "$start"),trim=duration=2" \
    -f lavfi -i "$tone,apad=whole_dur=3,aformat=channel_layouts=mono" -map 0:v -map 1:a "${common[@]}" \
    "${x264[@]}" -c:a aac -b:a 64k "$1"
}
silent_end "$here/h264_silent_end.rec.mp4" rec
silent_end "$here/h264_silent_end.ref.mp4" quiet
silent_end "$here/h264_silent_end.loudref.mp4" loud
python3 "$here/../../support/cut-at-moov.py" "$here/h264_silent_end.rec.mp4" "$here/h264_silent_end.broken.mp4"
