#!/usr/bin/env bash
# Makes the recordings of the audio-track repair tests with the system's
# ffmpeg. For each NAME:
#   NAME.ref.EXT     a short reference with the same settings
#   NAME.rec.EXT     the intact recording (other content)
#   NAME.broken.EXT  the recording cut where its moov atom starts
# mono44_aac (mp4): H.264 640x360 with mono AAC at 44.1 kHz, 64 kb/s; its
#   MP4 sample entry holds the template 2 channels, the AudioSpecificConfig 1.
# two_sowt (mov): H.264 with two stereo 16-bit little-endian PCM tracks, one
#   chunk of one frame's audio each after every picture (V A1 A2), and a
#   timecode track.
# sowt_in24 (mov): H.264 with two PCM tracks of different formats, stereo
#   16-bit little-endian ('sowt') and mono 24-bit big-endian ('in24'), in
#   ffmpeg's own interleave (packets of 1024 frames).
# aac_sowt_in24 (mov): the same with a stereo AAC track first.
# With names as arguments, only those are made.
# The outputs are committed so that tests do not change under another ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

video() { # FIRST_FRAME FRAMES SIZE
  echo "testsrc2=s=$3:r=25,trim=start_frame=$1:end_frame=$(($1 + $2)),setpts=PTS-STARTPTS"
}

# Two tones over seeded pink noise, SAMPLES long, cut into PACKET-sample packets.
tones() { # LOW HIGH SEED RATE SAMPLES PACKET
  echo "aevalsrc=exprs=0.4*sin(2*PI*$1*t)|0.4*sin(2*PI*$2*t):s=$4:c=stereo[tone];anoisesrc=r=$4:color=pink:seed=$3:a=0.08,aformat=channel_layouts=stereo[noise];[tone][noise]amix=inputs=2:duration=first,atrim=end_sample=$5,asetnsamples=n=$6:p=0[out0]"
}

common=(-map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact
  -c:v libx264 -threads 1 -preset fast -g 25)

mono44() { # OUT FIRST_FRAME FRAMES SEED
  "$FFMPEG" -nostdin -hide_banner -loglevel error -y -f lavfi -i "$(video "$2" "$3" 640x360)" \
    -f lavfi -i "$(tones 440 554 "$4" 44100 $(($3 * 1764)) 1024)" -map 0:v -map 1:a "${common[@]}" \
    -c:a aac -b:a 64k -ac 1 -ar 44100 "$1"
}

two_sowt() { # OUT FIRST_FRAME FRAMES SEED
  "$FFMPEG" -nostdin -hide_banner -loglevel error -y -f lavfi -i "$(video "$2" "$3" 320x240)" \
    -f lavfi -i "$(tones 440 554 "$4" 48000 $(($3 * 1920)) 1920)" \
    -f lavfi -i "$(tones 660 880 $(($4 + 5)) 48000 $(($3 * 1920)) 1920)" \
    -map 0:v -map 1:a -map 2:a "${common[@]}" -bf 0 -c:a pcm_s16le -timecode 01:00:00:00 "$1"
}

# Two tones over pink noise for each PCM track, in ffmpeg's own packets.
pcm_pair() { # OUT FIRST_FRAME FRAMES SEED AAC(yes|no)
  local map=(-map 0:v -map 1:a -map 2:a) codecs=(-c:a:0 pcm_s16le -c:a:1 pcm_s24be -ac:a:1 1)
  if [ "$5" = yes ]; then
    map=(-map 0:v -map 1:a -map 1:a -map 2:a)
    codecs=(-c:a:0 aac -b:a:0 96k -c:a:1 pcm_s16le -c:a:2 pcm_s24be -ac:a:2 1)
  fi
  "$FFMPEG" -nostdin -hide_banner -loglevel error -y -f lavfi -i "$(video "$2" "$3" 320x240)" \
    -f lavfi -i "$(tones 440 554 "$4" 48000 $(($3 * 1920)) 1024)" \
    -f lavfi -i "$(tones 660 880 $(($4 + 5)) 48000 $(($3 * 1920)) 1024)" \
    "${map[@]}" "${common[@]}" -bf 0 "${codecs[@]}" "$1"
}
sowt_in24() { pcm_pair "$1" "$2" "$3" "$4" no; }
aac_sowt_in24() { pcm_pair "$1" "$2" "$3" "$4" yes; }

# The recording up to its moov atom, which ffmpeg writes last.
cut_at_moov() { # RECORDING BROKEN
  python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pos = 0
while pos + 8 <= len(data):
    size, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if kind == b"moov":
        open(sys.argv[2], "wb").write(data[:pos])
        sys.exit(0)
    if size < 8:
        sys.exit("bad atom size")
    pos += size
sys.exit("no moov atom")
PY
}

make() { # NAME EXT MAKER REF_FRAMES REC_FRAMES
  "$3" "$here/$1.ref.$2" 0 "$4" 1
  "$3" "$here/$1.rec.$2" 250 "$5" 2
  cut_at_moov "$here/$1.rec.$2" "$here/$1.broken.$2"
}

wanted() { [ ${#names[@]} -eq 0 ] || [[ " ${names[*]} " == *" $1 "* ]]; }
names=("$@")
wanted mono44_aac && make mono44_aac mp4 mono44 25 50
wanted two_sowt && make two_sowt mov two_sowt 13 25
wanted sowt_in24 && make sowt_in24 mov sowt_in24 13 25
wanted aac_sowt_in24 && make aac_sowt_in24 mov aac_sowt_in24 13 25
