#!/usr/bin/env bash
# Makes the recordings of the picture and sound description tests with the
# system's ffmpeg (the tests cut each recording where its moov atom starts).
# For each NAME:
#   NAME.ref.EXT     a short reference with the same settings
#   NAME.rec.EXT     the intact recording (other content)
# hevc_hlg (mov and mp4): H.265 tagged BT.2020 with the HLG transfer, in its
#   parameter sets and in the sample entry's colour atom (QuickTime's 'nclc'
#   in the mov, ISO's 'nclx' in the mp4), mono AAC; each track has a
#   language and a handler name of its own.
# The outputs are committed so that tests do not change under another ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

hevc_hlg() { # OUT FIRST_FRAME FRAMES TONE
  "$FFMPEG" -nostdin -v error -y \
    -f lavfi -i "testsrc2=size=176x144:rate=25,trim=start_frame=$2:end_frame=$(($2 + $3)),setpts=PTS-STARTPTS" \
    -f lavfi -i "sine=frequency=$4:sample_rate=48000,atrim=duration=$(awk -v f="$3" 'BEGIN { printf "%.2f", f / 25 }')" \
    -map 0:v -map 1:a -c:v libx265 -tag:v hvc1 -pix_fmt yuv420p \
    -x265-params "log-level=error:pools=none:frame-threads=1:keyint=15:bframes=2:colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc" \
    -color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc \
    -c:a aac -ac 1 \
    -metadata:s:v:0 language=ger -metadata:s:a:0 language=fra \
    -metadata:s:v:0 handler_name="Camera Video" -metadata:s:a:0 handler_name="Camera Sound" \
    -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$1"
}

make() { # NAME EXT MAKER REF_FRAMES REC_FRAMES
  "$3" "$here/$1.ref.$2" 0 "$4" 440
  "$3" "$here/$1.rec.$2" 250 "$5" 330
}

make hevc_hlg mov hevc_hlg 10 30
make hevc_hlg mp4 hevc_hlg 10 30
