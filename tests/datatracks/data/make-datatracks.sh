#!/usr/bin/env bash
# Makes the fixtures of the data-track repair table: for every device layout
# a short reference NAME.ref.mov and a longer recording NAME.rec.mov of the
# same settings (another take; moov last, the test cuts it off). ffmpeg
# encodes the pictures and the sound; data-track-layout.py adds the device's
# data tracks and lays the chunks out as the device does:
#   camcorder  H.264, access unit delimiter and 4 slices, 4-channel PCM, a
#              512-byte 'rtmd' sample a picture; chunks V R A
#   phone      H.265, AAC 44.1 kHz, two 'mebx' tracks (a sample a picture,
#              a sample a second); chunks V M N A
#   action     H.264, AAC, timecode, a 'gpmd' sensor sample a second
#              (key-length-value records); chunks V A G
#   drone      H.264 with an access unit delimiter and 2 slices, AAC, a 'tx3g'
#              text sample a picture; chunks V T A, a picture each
#   make-datatracks.sh            (needs Debian's ffmpeg and python3)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

# take OUT SECONDS SEED CHANNELS SAMPLE_RATE VIDEO_OPTIONS AUDIO_OPTIONS [MUXER_OPTIONS]
take() {
  local out=$1 seconds=$2 seed=$3 channels=$4 srate=$5 vopts=$6 aopts=$7 mopts=${8:-}
  local tones="" layout=mono c
  for ((c = 0; c < channels; c++)); do tones+="${tones:+|}0.4*sin(2*PI*($((330 + 40 * seed + 55 * c)))*t)"; done
  [ "$channels" = 2 ] && layout=stereo
  [ "$channels" = 4 ] && layout=quad
  # Noisy pictures and sound, as a device's, at a small size.
  # shellcheck disable=SC2086
  "$FFMPEG" -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=s=160x120:r=25,noise=alls=8:allf=t,trim=duration=$seconds" \
    -f lavfi -i "aevalsrc=exprs=$tones:s=$srate:c=$layout[t];anoisesrc=r=$srate:color=pink:seed=$seed:a=0.08,aformat=channel_layouts=$layout[n];[t][n]amix=inputs=2:duration=first,atrim=duration=$seconds[out0]" \
    -map 0:v -map 1:a -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
    $vopts $aopts $mopts "$out"
}

# fixture NAME LAYOUT CHANNELS SAMPLE_RATE VIDEO_OPTIONS AUDIO_OPTIONS [MUXER_OPTIONS for the reference, the recording]
fixture() {
  local name=$1 layout=$2 channels=$3 srate=$4 vopts=$5 aopts=$6 refmux=${7:-} recmux=${8:-}
  echo "making $name" >&2
  take "$here/$name.ref.mov" 1 1 "$channels" "$srate" "$vopts" "$aopts" "$refmux"
  take "$here/$name.rec.mov" 2 2 "$channels" "$srate" "$vopts" "$aopts" "$recmux"
  python3 "$here/data-track-layout.py" "$here/$name.ref.mov" "$layout" 1
  python3 "$here/data-track-layout.py" "$here/$name.rec.mov" "$layout" 2
}

rm -f "$here"/*.ref.mov "$here"/*.rec.mov

x264="-c:v libx264 -threads 1 -preset veryfast -pix_fmt yuv420p -bsf:v filter_units=remove_types=6"
x265="-c:v libx265 -tag:v hvc1 -pix_fmt yuv420p -g 25 -x265-params log-level=error:pools=none:frame-threads=1"

fixture camcorder camcorder 4 48000 "$x264 -x264opts aud=1:slices=4:bframes=2:keyint=25" "-c:a pcm_s16be"
fixture phone     phone     1 44100 "$x265" "-c:a aac -b:a 64k"
fixture action    action    2 48000 "$x264 -x264opts bframes=2:keyint=25" "-c:a aac -b:a 96k" \
  "-timecode 01:00:00:00" "-timecode 01:02:03:04"
fixture drone     drone     2 48000 "$x264 -x264opts aud=1:slices=2:bframes=0:keyint=25" "-c:a aac -b:a 96k"
