#!/usr/bin/env bash
# Makes twos_false_unit: H.264 (one NAL unit per picture) with 16-bit
# big-endian stereo PCM, whose sound holds, inside its first audio chunk, the
# bytes of a length field and slice header: 00 02 0F 95 21 9A 3B 15, a
# "unit" of 135061 bytes that would swallow the pictures and chunks behind
# it. The waveform ramps smoothly into and out of those values, so the audio
# is continuous there as quiet sound often is. Outputs, committed:
#   twos_false_unit.ref.mov     a short reference with the same settings
#   twos_false_unit.rec.mov     the recording
#   twos_false_unit.broken.mov  the recording cut where its moov atom starts
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# sound RAW FRAMES SEED: 48 kHz stereo s16be for FRAMES pictures at 25 fps.
sound() {
  "$FFMPEG" -nostdin -v error -y -f lavfi \
    -i "aevalsrc=exprs=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*554*t):s=48000:c=stereo[tone];anoisesrc=r=48000:color=pink:seed=$3:a=0.05,aformat=channel_layouts=stereo[noise];[tone][noise]amix=inputs=2:duration=first,atrim=end=$(awk -v f="$2" 'BEGIN { print f / 25 }')[out0]" \
    -f s16be -c:a pcm_s16be "$1"
}

# movie OUT RAW FIRST_FRAME FRAMES
movie() {
  "$FFMPEG" -nostdin -v error -y \
    -f lavfi -i "testsrc2=s=160x120:r=25,trim=start_frame=$3:end_frame=$(($3 + $4)),setpts=PTS-STARTPTS" \
    -f s16be -ar 48000 -ac 2 -i "$2" -map 0:v -map 1:a -map_metadata -1 \
    -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
    -c:v libx264 -threads 1 -preset medium -profile:v main -pix_fmt yuv420p -g 30 -bf 0 -c:a pcm_s16be "$1"
}

# Writes the bytes at byte 2 of stereo frame 1720 (6882 bytes into the first
# audio chunk) and ramps both channels over 200 frames to and from them.
python_craft() {
  python3 - "$1" <<'PY'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
forced = bytes.fromhex("00020f95219a3b15")
start = 1720 * 4 + 2
data[start:start + len(forced)] = forced
first, last = start // 4, (start + len(forced) + 3) // 4
get = lambda f, c: struct.unpack(">h", data[f * 4 + 2 * c:f * 4 + 2 * c + 2])[0]
def put(f, c, v):
    data[f * 4 + 2 * c:f * 4 + 2 * c + 2] = struct.pack(">h", max(-32768, min(32767, int(v))))
ramp = 200
for c in (0, 1):
    before, target = get(first - ramp, c), get(first, c)
    for k in range(1, ramp):
        f = first - ramp + k
        if f * 4 + 2 * c + 2 <= start:
            put(f, c, before + (target - before) * k / ramp)
    target, after = get(last - 1, c), get(last + ramp, c)
    for k in range(1, ramp):
        f = last - 1 + k
        if f * 4 + 2 * c >= start + len(forced):
            put(f, c, target + (after - target) * k / ramp)
open(path, "wb").write(data)
PY
}

sound "$work/ref.raw" 12 1
sound "$work/rec.raw" 40 2
python_craft "$work/rec.raw"
movie "$here/twos_false_unit.ref.mov" "$work/ref.raw" 0 12
movie "$here/twos_false_unit.rec.mov" "$work/rec.raw" 250 40
python3 "$here/../../support/cut-at-moov.py" "$here/twos_false_unit.rec.mov" "$here/twos_false_unit.broken.mov"
