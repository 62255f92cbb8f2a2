#!/usr/bin/env bash
# Makes camera-like H.264 + PCM recordings for the PCM repair tests. Cameras
# write one video frame and one audio chunk of constant length in turn, so the
# audio is cut into packets of one frame's duration (1600 samples at 48 kHz
# and 30 fps) and the mov muxer writes each as a chunk of its own. Every
# picture is an access unit delimiter and two slices, as cameras write them.
# For each CODE in twos (16-bit big-endian), sowt (16-bit little-endian) and
# in24 (24-bit big-endian):
#   camera_CODE.ref.mov     a short reference with the same settings
#   camera_CODE.rec.mov     the intact recording
#   camera_CODE.broken.mov  the recording cut where its moov atom starts
# The outputs are committed so that tests do not change under another ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}

# record OUT SECONDS START_SECOND TONE AUDIO_CODEC
record() {
  local out=$1 seconds=$2 start=$3 tone=$4 codec=$5
  "$FFMPEG" -nostdin -v error -y \
    -f lavfi -i "testsrc2=size=160x120:rate=30,trim=start=$start,setpts=PTS-STARTPTS" \
    -f lavfi -i "aevalsrc=exprs=0.4*sin(2*PI*$tone*t):s=48000:c=mono[tone];anoisesrc=r=48000:color=pink:seed=$start:a=0.05[noise];[tone][noise]amix=inputs=2:duration=first[out0]" \
    -map 0:v -map 1:a -t "$seconds" \
    -c:v libx264 -preset veryfast -x264opts aud=1:slices=2:bframes=2:keyint=30 -bsf:v filter_units=remove_types=6 \
    -af asetnsamples=n=1600:p=0 -c:a "$codec" \
    -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$out"
}

# Fails unless every audio chunk but the last holds the same number of
# samples; with "cut" writes the movie up to its moov atom, which ffmpeg
# writes last.
atom_tool() {
  python3 - "$@" <<'PY'
import struct, sys

def walk(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = end - pos
        if size < header or size > end - pos:
            sys.exit(f"atom size {size} out of bounds at {pos}")
        yield kind, pos, header, size
        pos += size

def child(data, parent, name):
    for atom in walk(data, parent[1] + parent[2], parent[1] + parent[3]):
        if atom[0] == name:
            return atom
    sys.exit(f"no {name.decode()} atom")

def payload(data, atom):
    return data[atom[1] + atom[2]:atom[1] + atom[3]]

def audio_chunks(data, moov):
    for trak in walk(data, moov[1] + moov[2], moov[1] + moov[3]):
        if trak[0] != b"trak":
            continue
        mdia = child(data, trak, b"mdia")
        if payload(data, child(data, mdia, b"hdlr"))[8:12] != b"soun":
            continue
        stbl = child(data, child(data, mdia, b"minf"), b"stbl")
        stsc = payload(data, child(data, stbl, b"stsc"))
        entries = struct.unpack(">I", stsc[4:8])[0]
        table = [struct.unpack(">III", stsc[8 + 12 * i:20 + 12 * i]) for i in range(entries)]
        chunks = struct.unpack(">I", payload(data, child(data, stbl, b"stco"))[4:8])[0]
        sizes = []
        for i, (first, per_chunk, _) in enumerate(table):
            last = table[i + 1][0] if i + 1 < len(table) else chunks + 1
            sizes += [per_chunk] * (last - first)
        return sizes
    sys.exit("no audio track")

command, path = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()
top = list(walk(data, 0, len(data)))
moov = [a for a in top if a[0] == b"moov"]
if len(moov) != 1 or top[-1][0] != b"moov":
    sys.exit(f"{path}: moov is not the one last top-level atom")
if command == "check":
    sizes = audio_chunks(data, moov[0])
    if len(sizes) < 10 or len(set(sizes[:-1])) != 1:
        sys.exit(f"{path}: audio chunks of changing length: {sorted(set(sizes))}")
    print(f"{path}: {len(sizes)} audio chunks of {sizes[0]} samples")
else:
    open(sys.argv[3], "wb").write(data[:moov[0][1]])
PY
}

for pair in twos:pcm_s16be sowt:pcm_s16le in24:pcm_s24be; do
  code=${pair%%:*} codec=${pair#*:}
  record "$here/camera_$code.ref.mov" 1 0 440 "$codec"
  record "$here/camera_$code.rec.mov" 2 10 330 "$codec"
  atom_tool check "$here/camera_$code.ref.mov"
  atom_tool check "$here/camera_$code.rec.mov"
  atom_tool cut "$here/camera_$code.rec.mov" "$here/camera_$code.broken.mov"
done
