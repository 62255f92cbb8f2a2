#!/usr/bin/env bash
# Makes hevc_suffix_units_aac.mp4: H.265 and AAC whose every picture ends
# with a unit of an unspecified type (59), as Dolby Vision phones write their
# metadata after each picture's slices (type 62, which decoders read as
# such; 59 is read by none). The tail of each such unit holds the
# bytes of a length field and a slice head (copied from the recording's own
# pictures), as real metadata may happen to: a scan that does not take the
# unit finds a false slice there that covers the pictures behind it.
#   NAME.ref.mp4, NAME.rec.mp4, NAME.broken.mp4 as make-hevc-recordings.sh makes them
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}
name=hevc_suffix_units_aac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# record OUT FRAMES FIRST_FRAME TONE
record() {
  local out=$1 frames=$2 first=$3 tone=$4
  "$FFMPEG" -nostdin -v error -y \
    -f lavfi -i "testsrc2=size=176x144:rate=25,trim=start_frame=$first,setpts=PTS-STARTPTS" \
    -f lavfi -i "sine=frequency=$tone:sample_rate=48000" \
    -map 0:v -map 1:a -frames:v "$frames" -t "$(awk -v f="$frames" 'BEGIN { printf "%.2f", f / 25 }')" \
    -c:v libx265 -tag:v hvc1 -pix_fmt yuv420p \
    -x265-params "log-level=error:pools=none:frame-threads=1:keyint=15:bframes=0" \
    -c:a aac -ac 1 -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$work/plain.mp4"
  "$FFMPEG" -nostdin -v error -y -i "$work/plain.mp4" -map 0:v -c copy -bsf:v hevc_mp4toannexb -f hevc "$work/plain.hevc"
  python3 - "$work/plain.hevc" "$work/suffixed.hevc" <<'PY'
import random, sys

data = open(sys.argv[1], "rb").read()
# The units of the Annex B stream, each without its start code.
starts = []
i = 0
while True:
    i = data.find(b"\x00\x00\x01", i)
    if i < 0:
        break
    starts.append(i + 3)
    i += 3
units = []
for k, s in enumerate(starts):
    end = starts[k + 1] - 3 if k + 1 < len(starts) else len(data)
    while end > s and data[end - 1] == 0:
        end -= 1
    units.append(data[s:end])

def kind(unit):
    return (unit[0] >> 1) & 0x3F

def opens_picture(unit):
    t = kind(unit)
    return t in (32, 33, 34, 35, 39) or (t < 32 and unit[2] & 0x80)

# A slice head of the recording's own: a TRAIL_R slice's first bytes.
head = next(u for u in units if kind(u) == 1)[:26]
rng = random.Random(62)

def suffix_unit():
    body = bytes(rng.randrange(1, 256) for _ in range(rng.randrange(300, 420)))
    # A length field of 6144 and the slice head, then the trailing bits.
    return b"\x76\x01" + body + b"\x00\x00\x18\x00" + head + b"\x80"

out = bytearray()
seen_slice = False
for unit in units:
    if seen_slice and opens_picture(unit):
        out += b"\x00\x00\x00\x01" + suffix_unit()
        seen_slice = False
    out += b"\x00\x00\x00\x01" + unit
    seen_slice = seen_slice or kind(unit) < 32
out += b"\x00\x00\x00\x01" + suffix_unit()
open(sys.argv[2], "wb").write(out)
PY
  "$FFMPEG" -nostdin -v error -y -r 25 -i "$work/suffixed.hevc" -i "$work/plain.mp4" -map 0:v -map 1:a \
    -c copy -tag:v hvc1 -map_metadata -1 -fflags +bitexact "$out"
}

record "$here/$name.ref.mp4" 15 0 440
record "$here/$name.rec.mp4" 45 250 330
python3 "$here/../../support/cut-at-moov.py" "$here/$name.rec.mp4" "$here/$name.broken.mp4"
