#!/usr/bin/env bash
# Makes the fixtures of the MPEG-4 Part 2 + PCM repair table: for every NAME
# a short reference NAME.ref.mov and a longer recording NAME.rec.mov of the
# same settings (a tone under noise, so that no stretch of sound repeats), in
# ffmpeg's own interleave (a chunk of PCM after every
# picture or two; moov last, the test cuts it off). The pictures use the
# macroblock layer's variants: I and P VOPs only, B-VOPs, video packets, four
# motion vectors.
#   make-fixtures.sh            (needs Debian's ffmpeg)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

# movie OUT SECONDS SEED VIDEO_OPTIONS AUDIO_CODEC
movie() {
  local out=$1 seconds=$2 seed=$3 vopts=$4 acodec=$5
  local tone="0.4*sin(2*PI*(330+40*$seed)*t)"
  # shellcheck disable=SC2086
  "$FFMPEG" -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=s=176x144:r=25,trim=duration=$seconds" \
    -f lavfi -i "aevalsrc=exprs=$tone:s=32000:c=mono[t];anoisesrc=r=32000:color=pink:seed=$seed:a=0.05,aformat=channel_layouts=mono[n];[t][n]amix=inputs=2:duration=first,atrim=duration=$seconds[out0]" \
    -map 0:v -map 1:a -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
    -c:v mpeg4 -g 12 $vopts -c:a "$acodec" "$out"
}

# fixture NAME VIDEO_OPTIONS AUDIO_CODEC
fixture() {
  echo "making $1" >&2
  movie "$here/$1.ref.mov" 0.6 1 "$2" "$3"
  movie "$here/$1.rec.mov" 1.6 2 "$2" "$3"
}

rm -f "$here"/*.ref.mov "$here"/*.rec.mov
fixture simple_twos   "-q:v 6"                  pcm_s16be
fixture bframes_twos  "-q:v 6 -bf 2"            pcm_s16be
fixture packets_sowt  "-q:v 4 -bf 2 -ps 300"    pcm_s16le
fixture mv4_in24      "-q:v 5 -bf 1 -flags:v +mv4+bitexact -mpeg_quant 1" pcm_s24be
