#!/usr/bin/env bash
# Makes the movie fixtures in this folder with the system's ffmpeg and writes
# FIXTURES.md. Each fixture NAME gives three files:
#   NAME.ref.EXT     a short intact movie, the reference from the same "camera"
#   NAME.rec.EXT     a longer intact recording with the same settings, other content
#   NAME.broken.EXT  the recording cut where its moov atom starts, as a camera
#                    that lost power leaves it
# Rerunning replaces every output; with ONLY="NAME.EXT ..." it remakes just
# those fixtures and keeps the others and their rows in FIXTURES.md. The
# outputs are committed so that tests do not change under another ffmpeg;
# this script installs nothing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}
FFPROBE=${FFPROBE:-ffprobe}
for tool in "$FFMPEG" "$FFPROBE" python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "make-fixtures: $tool not found (install Debian's ffmpeg and python3)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows="$work/rows.md"
: >"$rows"

# Reads the atom tree of a movie; the commands print what the shell needs.
#   layout FILE  -> "MOOV_OFFSET MDAT_OFFSET MDAT_HEADER" (fails unless moov is the
#                   last top-level atom and mdat comes before it)
#   index FILE   -> one line per track: "HANDLER CODE SAMPLES FIXED_SIZE CHUNKS CTTS"
atom_tool() {
  python3 - "$@" <<'PY'
import struct, sys

def walk(data, start, end):
    pos = start
    while pos < end:
        if end - pos < 8:
            sys.exit(f"truncated atom header at {pos}")
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            if end - pos < 16:
                sys.exit(f"truncated large size at {pos}")
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = end - pos
        if size < header or size > end - pos:
            sys.exit(f"atom size {size} out of bounds at {pos}")
        yield kind.decode("latin-1"), pos, header, size
        pos += size

def child(data, parent, name):
    _, pos, header, size = parent
    for atom in walk(data, pos + header, pos + size):
        if atom[0] == name:
            return atom
    return None

def payload(data, atom):
    _, pos, header, size = atom
    return data[pos + header:pos + size]

def layout(data):
    top = list(walk(data, 0, len(data)))
    kinds = [a[0] for a in top]
    if kinds.count("moov") != 1 or kinds[-1] != "moov":
        sys.exit(f"moov is not the one last top-level atom: {kinds}")
    if "mdat" not in kinds or kinds.index("mdat") > kinds.index("moov"):
        sys.exit(f"no mdat before moov: {kinds}")
    mdat = top[kinds.index("mdat")]
    print(top[-1][1], mdat[1], mdat[2])

def index(data):
    moov = [a for a in walk(data, 0, len(data)) if a[0] == "moov"][0]
    _, pos, header, size = moov
    for trak in walk(data, pos + header, pos + size):
        if trak[0] != "trak":
            continue
        mdia = child(data, trak, "mdia")
        handler = payload(data, child(data, mdia, "hdlr"))[8:12].decode("latin-1")
        stbl = child(data, child(data, mdia, "minf"), "stbl")
        stsd = payload(data, child(data, stbl, "stsd"))
        code = stsd[12:16].decode("latin-1")
        fixed, samples = struct.unpack(">II", payload(data, child(data, stbl, "stsz"))[4:12])
        chunk_table = child(data, stbl, "stco") or child(data, stbl, "co64")
        chunks = struct.unpack(">I", payload(data, chunk_table)[4:8])[0]
        ctts = 1 if child(data, stbl, "ctts") else 0
        print(handler, code.replace(" ", "_"), samples, fixed, chunks, ctts)

command, path = sys.argv[1], sys.argv[2]
with open(path, "rb") as f:
    data = f.read()
{"layout": layout, "index": index}[command](data)
PY
}

# Audio samples that last as long as FRAMES frames at RATE ("25" or "30000/1001").
audio_samples() {
  awk -v frames="$1" -v rate="$2" -v srate="$3" 'BEGIN {
    n = split(rate, part, "/"); r = (n == 2) ? part[1] / part[2] : part[1]
    printf "%d", frames * srate / r + 0.5 }'
}

# make_movie OUT VIDEO_SOURCE AUDIO_SOURCE VIDEO_OPTIONS AUDIO_OPTIONS
# The sources end by themselves: a -frames limit would end the audio with it.
make_movie() {
  local out=$1 vsrc=$2 asrc=$3 vopts=$4 aopts=$5
  # Options are words without blanks, so plain splitting is what we want.
  # shellcheck disable=SC2086
  # The codec options come last, so that they may set codec flags of their
  # own (with +bitexact among them).
  "$FFMPEG" -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "$vsrc" -f lavfi -i "$asrc" -map 0:v -map 1:a \
    -map_metadata -1 -map_chapters -1 -fflags +bitexact \
    -flags:v +bitexact -flags:a +bitexact \
    $vopts $aopts "$out"
}

# video_source SIZE RATE FIRST_FRAME FRAMES: the moving test pattern from a given frame on.
video_source() {
  echo "testsrc2=s=$1:r=$2,trim=start_frame=$3:end_frame=$(($3 + $4)),setpts=PTS-STARTPTS"
}

# audio_source CHANNELS SAMPLE_RATE SAMPLES LOW HIGH SEED: two tones (one per
# channel) over seeded pink noise.
audio_source() {
  local channels=$1 srate=$2 samples=$3 low=$4 high=$5 seed=$6 exprs layout
  if [ "$channels" = 1 ]; then
    exprs="0.4*sin(2*PI*$low*t)"
    layout=mono
  else
    exprs="0.4*sin(2*PI*$low*t)|0.4*sin(2*PI*$high*t)"
    layout=stereo
  fi
  echo "aevalsrc=exprs=$exprs:s=$srate:c=$layout[tone];anoisesrc=r=$srate:color=pink:seed=$seed:a=0.08,aformat=channel_layouts=$layout[noise];[tone][noise]amix=inputs=2:duration=first,atrim=end_sample=$samples[out0]"
}

# "video,CODE" and "audio,CODE" of a movie as ffprobe names them.
probe_codes() {
  "$FFPROBE" -v error -show_entries stream=codec_type,codec_tag_string -of default=nw=1 "$1" |
    awk -F= '/^codec_type=/ { type = $2 } /^codec_tag_string=/ { print type "," $2 }'
}

# probe_field MOVIE STREAM FIELD: one field of one stream (side data left out).
probe_field() {
  "$FFPROBE" -v error -select_streams "$2" -show_entries "stream=$3" -of default=nw=1 "$1" |
    sed -n "s/^$3=//p"
}

size_of() { stat -c %s "$1"; }

# Turns a movie's video samples into Apple Intermediate Codec frames, which no
# encoder here makes: the first 12 bytes of every video sample become the
# frame header (01 16, the sample size as 32 bits, width and height as 16
# bits, two zero bytes, all big-endian), and the sample entry gets the code
# 'icod' and the picture size WxH. The rest of each sample stays as it was.
#   aic_frames FILE WxH
aic_frames() {
  python3 - "$@" <<'PY'
import struct, sys

path, size = sys.argv[1], sys.argv[2]
width, height = (int(v) for v in size.split("x"))
data = bytearray(open(path, "rb").read())

def atoms(start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size < 8 or size > end - pos:
            sys.exit(f"aic_frames: bad atom at {pos}")
        yield kind, pos, size
        pos += size

def child(pos, size, kind):
    return next((a for a in atoms(pos + 8, pos + size) if a[0] == kind), None)

def video_trak():
    moov = next(a for a in atoms(0, len(data)) if a[0] == b"moov")
    for kind, pos, size in atoms(moov[1] + 8, moov[1] + moov[2]):
        if kind != b"trak":
            continue
        mdia = child(pos, size, b"mdia")
        hdlr = child(mdia[1], mdia[2], b"hdlr")
        if data[hdlr[1] + 16:hdlr[1] + 20] == b"vide":
            return (pos, size), mdia
    sys.exit("aic_frames: no video track")

(trak_pos, trak_size), mdia = video_trak()
stbl = child(*child(mdia[1], mdia[2], b"minf")[1:], b"stbl")
table = lambda kind: child(stbl[1], stbl[2], kind)[1]
stsz, stco, stsc, stsd = table(b"stsz"), table(b"stco"), table(b"stsc"), table(b"stsd")
fixed, count = struct.unpack(">II", data[stsz + 12:stsz + 20])
sizes = [fixed] * count if fixed else list(struct.unpack(f">{count}I", data[stsz + 20:stsz + 20 + 4 * count]))
chunks = struct.unpack(">I", data[stco + 12:stco + 16])[0]
offsets = struct.unpack(f">{chunks}I", data[stco + 16:stco + 16 + 4 * chunks])
runs = struct.unpack(">I", data[stsc + 12:stsc + 16])[0]
entries = [struct.unpack(">III", data[stsc + 16 + 12 * i:stsc + 28 + 12 * i]) for i in range(runs)]
sample = 0
for c, offset in enumerate(offsets, start=1):
    per_chunk = [e[1] for e in entries if e[0] <= c][-1]
    for _ in range(per_chunk):
        if sample >= count:
            break
        if sizes[sample] < 12:
            sys.exit("aic_frames: a video sample is shorter than the frame header")
        data[offset:offset + 12] = struct.pack(">BBIHHH", 1, 0x16, sizes[sample], width, height, 0)
        offset += sizes[sample]
        sample += 1
entry = stsd + 16
data[entry + 4:entry + 8] = b"icod"
data[entry + 32:entry + 36] = struct.pack(">HH", width, height)
name = b"Apple Intermediate Codec"
data[entry + 50:entry + 82] = bytes([len(name)]) + name.ljust(31, b"\0")
tkhd = child(trak_pos, trak_size, b"tkhd")
data[tkhd[1] + tkhd[2] - 8:tkhd[1] + tkhd[2]] = struct.pack(">II", width << 16, height << 16)
open(path, "wb").write(data)
PY
}

# wanted NAME EXT: whether this run makes the fixture (see ONLY).
wanted() {
  [ -z "${ONLY:-}" ] && return 0
  local one
  for one in $ONLY; do
    if [ "$one" = "$1.$2" ]; then return 0; fi
  done
  return 1
}

# retag MOVIE FROM TO: rewrites the video sample entry type, for codes that
# ffmpeg refuses to write.
retag() {
  python3 - "$@" <<'PY'
import sys
path, old, new = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
data = bytearray(open(path, "rb").read())
stsd = data.find(b"stsd")
entry = data.find(old, stsd)
if stsd < 0 or entry < 0 or entry - stsd > 32:
    sys.exit(f"{path}: no {old!r} sample entry")
data[entry:entry + 4] = new
open(path, "wb").write(data)
PY
}

# fixture NAME EXT WxH RATE REF_FRAMES REC_FRAMES VIDEO_CODE AUDIO_CODE CHANNELS
#         SAMPLE_RATE VIDEO_OPTIONS AUDIO_OPTIONS [WRITTEN_CODE [POST_STEP...]]
# WRITTEN_CODE: the code ffmpeg writes, retagged to VIDEO_CODE afterwards
# ("" for none). POST_STEP: a command run on the reference and the recording
# as FILE, with its further words after the file name, before the recording
# is broken.
fixture() {
  local name=$1 ext=$2 size=$3 rate=$4 ref_frames=$5 rec_frames=$6
  local vcode=$7 acode=$8 channels=$9 srate=${10} vopts=${11} aopts=${12} written=${13:-}
  local post=("${@:14}")
  local ref="$here/$name.ref.$ext" rec="$here/$name.rec.$ext" broken="$here/$name.broken.$ext"
  if ! wanted "$name" "$ext"; then
    grep -F "| $name | $ext | " "$here/FIXTURES.md" >>"$rows" || true
    return 0
  fi
  echo "making $name.$ext" >&2

  make_movie "$ref" "$(video_source "$size" "$rate" 0 "$ref_frames")" \
    "$(audio_source "$channels" "$srate" "$(audio_samples "$ref_frames" "$rate" "$srate")" 440 554 1)" \
    "$vopts" "$aopts"
  make_movie "$rec" "$(video_source "$size" "$rate" 250 "$rec_frames")" \
    "$(audio_source "$channels" "$srate" "$(audio_samples "$rec_frames" "$rate" "$srate")" 330 415 2)" \
    "$vopts" "$aopts"
  if [ -n "$written" ]; then
    retag "$ref" "$written" "$vcode"
    retag "$rec" "$written" "$vcode"
  fi
  if [ ${#post[@]} -gt 0 ]; then
    "${post[0]}" "$ref" "${post[@]:1}"
    "${post[0]}" "$rec" "${post[@]:1}"
  fi

  local expected movie
  expected=$(printf 'video,%s\naudio,%s' "$vcode" "$acode")
  for movie in "$ref" "$rec"; do
    if [ "$(probe_codes "$movie")" != "$expected" ]; then
      echo "make-fixtures: $movie holds $(probe_codes "$movie" | tr '\n' ' '), expected $vcode/$acode" >&2
      exit 1
    fi
  done

  local layout moov mdat mdat_header
  layout=$(atom_tool layout "$rec")
  read -r moov mdat mdat_header <<<"$layout"
  head -c "$moov" "$rec" >"$broken"

  local ref_index rec_index ref_v ref_a rec_v rec_a ctts afixed bframes=no fps afield
  ref_index=$(atom_tool index "$ref")
  rec_index=$(atom_tool index "$rec")
  read -r _ _ ref_v _ _ _ < <(grep '^vide' <<<"$ref_index")
  read -r _ _ ref_a _ _ _ < <(grep '^soun' <<<"$ref_index")
  read -r _ _ rec_v _ _ ctts < <(grep '^vide' <<<"$rec_index")
  read -r _ _ rec_a afixed _ _ < <(grep '^soun' <<<"$rec_index")
  if [ "$ctts" = 1 ]; then bframes=yes; fi
  fps=$(probe_field "$rec" v:0 r_frame_rate)
  afield="\`$acode\`, $(probe_field "$rec" a:0 sample_rate) Hz, $channels ch"
  if [ "$afixed" != 0 ]; then afield="$afield, $afixed B/sample"; fi

  printf '| %s | %s | %s | %s | %s | %s | %s | %s / %s | %s / %s | %s / %s / %s | %s |\n' \
    "$name" "$ext" "\`$vcode\`" "$size" "$fps" "$bframes" "$afield" \
    "$ref_v" "$ref_a" "$rec_v" "$rec_a" \
    "$(size_of "$ref")" "$(size_of "$rec")" "$(size_of "$broken")" \
    "$((mdat + mdat_header))" >>"$rows"
}

# Replace, never mix with, an earlier run's set.
if [ -z "${ONLY:-}" ]; then
  rm -f "$here"/*.ref.mov "$here"/*.rec.mov "$here"/*.broken.mov \
        "$here"/*.ref.mp4 "$here"/*.rec.mp4 "$here"/*.broken.mp4
fi

x264_b="-c:v libx264 -threads 1 -preset medium -profile:v high -pix_fmt yuv420p -g 25 -bf 2"
x264_nob="-c:v libx264 -threads 1 -preset medium -profile:v main -pix_fmt yuv420p -g 30 -bf 0"
x265="-c:v libx265 -tag:v hvc1 -pix_fmt yuv420p -g 25 -x265-params log-level=error:pools=none:frame-threads=1"
mpeg2="-c:v mpeg2video -tag:v xd5e -pix_fmt yuv422p -g 12 -bf 2 -b:v 800k"
mpeg4="-c:v mpeg4 -pix_fmt yuv420p -g 25 -q:v 6"
mjpeg="-c:v mjpeg -pix_fmt yuvj420p -q:v 8"
prores="-c:v prores_ks -pix_fmt yuv422p10le -profile:v"
prores4444="-c:v prores_ks -pix_fmt yuv444p10le -profile:v 4"
dv="-c:v dvvideo -pix_fmt yuv411p"
dv420="-c:v dvvideo -pix_fmt yuv420p"
dvcprohd="-c:v dvvideo -pix_fmt yuv422p"
prores_interlaced="-c:v prores_ks -pix_fmt yuv422p10le -flags:v +ildct+bitexact -field_order tt -profile:v 2"
# Fixed-size frames to carry the synthetic AIC headers.
aic_base="-c:v rawvideo -pix_fmt uyvy422"
aac="-c:a aac -b:a 128k"
# Camera-like start-code video: audio in chunks of constant length. XDCAM
# writes one chunk per group of pictures, in front of the next group's
# sequence header, so the audio of a 12-frame group is one packet whose
# timestamp falls between the decoding times of the last two pictures before
# that header: 8.5 frames after the group starts (B-frames delay the decoding
# order by one frame and bring the next I-frame two pictures forward).
xdcam="-c:v mpeg2video -pix_fmt yuv422p -g 12 -bf 2 -q:v 31"
xdcam25_audio="-af asetnsamples=n=23040:p=0,asetpts=PTS+0.34/TB"
xdcam24_audio="-af asetnsamples=n=24000:p=0,asetpts=PTS+0.3541667/TB"
mpeg2_small="-c:v mpeg2video -pix_fmt yuv422p -g 12 -bf 2 -b:v 800k"
mpeg4_b="-c:v mpeg4 -pix_fmt yuv420p -g 25 -bf 2 -q:v 6"
# Motion JPEG cameras write one frame and one frame's audio in turn.
frame_audio="-af asetnsamples=n=1920:p=0"

#       name                 ext size    rate       ref rec video  audio ch rate   video options  audio options
fixture h264_bframes_aac     mov 320x240 25          25  75 avc1   mp4a   2 48000 "$x264_b"      "$aac"
fixture h264_bframes_aac     mp4 320x240 25          25  75 avc1   mp4a   2 48000 "$x264_b"      "$aac"
fixture h264_nobframes_aac   mov 320x240 30000/1001  30  90 avc1   mp4a   2 48000 "$x264_nob"    "$aac"
fixture h264_nobframes_aac   mp4 320x240 30000/1001  30  90 avc1   mp4a   2 48000 "$x264_nob"    "$aac"
fixture h264_bframes_twos    mov 320x240 25          13  38 avc1   twos   2 48000 "$x264_b"      "-c:a pcm_s16be"
fixture h264_nobframes_sowt  mov 320x240 30000/1001  15  45 avc1   sowt   1 48000 "$x264_nob"    "-c:a pcm_s16le"
fixture h264_nobframes_lpcm  mov 320x240 25          10  30 avc1   lpcm   1 96000 "$x264_nob"    "-c:a pcm_s16le"
fixture hevc_aac             mov 320x240 25          25  75 hvc1   mp4a   2 48000 "$x265"        "$aac"
fixture hevc_aac             mp4 320x240 25          25  75 hvc1   mp4a   2 48000 "$x265"        "$aac"
fixture mpeg4_aac            mov 320x240 25          25  75 mp4v   mp4a   2 48000 "$mpeg4"       "$aac"
fixture mpeg4_aac            mp4 320x240 25          25  75 mp4v   mp4a   2 48000 "$mpeg4"       "$aac"
fixture mpeg2_in24           mov 320x240 25          12  36 xd5e   in24   1 48000 "$mpeg2"       "-c:a pcm_s24be"
fixture mjpeg_raw            mov 320x240 25          10  30 jpeg   "raw " 1 48000 "$mjpeg"       "-c:a pcm_u8"
fixture xdcam_1080p25_twos   mov 1920x1080 25        12  24 xd5e   twos   1 48000 "$xdcam -tag:v xd5e" "-c:a pcm_s16be $xdcam25_audio"
fixture xdcam_1080p24_sowt   mov 1920x1080 24        12  24 xd5d   sowt   1 48000 "$xdcam -tag:v xd5d" "-c:a pcm_s16le $xdcam24_audio"
fixture mpeg2_mpg2_twos      mov 320x240 25          12  36 MPG2   twos   1 48000 "$mpeg2_small -tag:v xd5e" "-c:a pcm_s16be $xdcam25_audio" xd5e
fixture mpeg2_aac            mp4 320x240 25          12  36 mp4v   mp4a   2 48000 "$mpeg2_small" "$aac"
fixture mpeg4_bframes_aac    mov 320x240 25          25  75 mp4v   mp4a   2 48000 "$mpeg4_b"     "$aac"
fixture mjpeg_twos           mov 320x240 25          10  30 jpeg   twos   1 48000 "$mjpeg"       "-c:a pcm_s16be $frame_audio"
fixture mjpeg_sowt           mov 320x240 25          10  30 jpeg   sowt   1 48000 "$mjpeg"       "-c:a pcm_s16le $frame_audio"
fixture prores422_in24       mov 160x120 25           5  15 apcn   in24   2 48000 "$prores 2"    "-c:a pcm_s24be"
fixture prores422hq_twos     mov 160x120 25           5  15 apch   twos   1 48000 "$prores 3"    "-c:a pcm_s16be"
fixture prores422lt_sowt     mov 160x120 25           5  15 apcs   sowt   1 48000 "$prores 1"    "-c:a pcm_s16le"
fixture prores422proxy_sowt  mov 160x120 25           5  15 apco   sowt   1 48000 "$prores 0"    "-c:a pcm_s16le"
fixture prores4444_sowt      mov 160x120 25           5  15 ap4h   sowt   2 48000 "$prores4444"  "-c:a pcm_s16le"
fixture dv_ntsc_twos         mov 720x480 30000/1001   2   5 "dvc " twos   2 48000 "$dv"          "-c:a pcm_s16be"
fixture dv_pal_sowt          mov 720x576 25           2   5 dvpp   sowt   2 48000 "$dv"          "-c:a pcm_s16le"
fixture prores422i_sowt      mov 160x120 25           5  15 apcn   sowt   2 48000 "$prores_interlaced" "-c:a pcm_s16le"
fixture dv_pal420_sowt       mov 720x576 25           2   4 dvcp   sowt   2 48000 "$dv420"       "-c:a pcm_s16le"
fixture dvcprohd_sowt        mov 960x720 60000/1001   2   3 dvhp   sowt   2 48000 "$dvcprohd"    "-c:a pcm_s16le"
fixture aic_sowt             mov 96x64   25           5  15 icod   sowt   1 48000 "$aic_base"    "-c:a pcm_s16le" "" aic_frames 960x540
{
  cat <<'MD'
# Movie fixtures

Made by `make-fixtures.sh` (rerun it to remake them all) with Debian's ffmpeg;
the files are committed, so tests do not change under another ffmpeg. Every
fixture NAME has three files with the same extension:

- `NAME.ref.EXT`: a short intact movie, the reference recorded "by the same camera".
- `NAME.rec.EXT`: a longer intact recording with the same encoder settings and
  other content (the test pattern ten seconds on, other tones and noise seed).
- `NAME.broken.EXT`: `NAME.rec.EXT` cut where its `moov` atom starts, so it ends
  with the media data and has no index. Its mdat size field is the one ffmpeg
  patched in at the end, so the mdat reaches exactly to the end of the file.

Tests find them by pattern: `tests/data/*.broken.mov`, `*.ref.mp4` and so on;
the part before `.ref` is the same for all three files of a fixture.

Codes are the sample entry types as ffprobe reports them (`dvc ` ends with a
blank). Notes on the codes:

- MPEG-2 is tagged `xd5e` by hand: ffmpeg tags MPEG-2 of this size `m2v1`,
  which the tool does not know. The stream is 4:2:2 at 25p like XDCAM HD422,
  only smaller than its 1920x1080.
- `dvpp` is DVCPRO25 PAL (4:1:1), which is what ffmpeg tags PAL DV in 4:1:1;
  `dvcp` is PAL DV in 4:2:0. Both have 144000-byte frames.
- `dvhp` is DVCPRO HD 720p (960x720, 240000-byte frames): three frames only.
- `prores422i` is interlaced (two pictures per frame, top field first).
- `icod` (Apple Intermediate Codec) has no encoder: `aic_sowt` is made of
  fixed-size uncompressed frames whose first 12 bytes are rewritten as AIC
  frame headers claiming 960x540, with the sample entry patched to `icod`
  (`aic_frames` in the script). No decoder can show its pictures.
- `lpcm` is what ffmpeg writes for PCM above 65535 Hz, hence 96 kHz.
- `xdcam_*` are camera-like XDCAM HD422 (1920x1080 4:2:2, 25p `xd5e` and 24p
  `xd5d`, B-frames, 16-bit PCM) at the lowest quality to stay small: each
  sequence header follows one audio chunk of a group's duration.
  `mpeg2_mpg2_twos` has the same layout at 320x240; ffmpeg refuses the tag
  `MPG2`, so the script writes `xd5e` and rewrites the sample entry type.
- `mpeg2_aac.mp4` is MPEG-2 in MP4: ffmpeg tags it `mp4v` with the MPEG-2
  object type in its decoder configuration.
- `mjpeg_twos` and `mjpeg_sowt` write one frame and one frame's audio in turn.
- Not made: `xdvc` (another XDCAM tag of the same codec), `aivx` (no encoder
  in ffmpeg).

Sample counts are the entries of the sample size table (`stsz`): for AAC one
per frame, including the priming frame; for PCM one per PCM frame (one sample
of every channel) of the fixed size shown. B-frames: the recording has a
composition offset table (`ctts`). The fps is ffprobe's frame rate. Sizes are
in bytes; "media data at" is the first byte of sample data in the broken file
(and in the recording).

| name | ext | video | size | fps | B-frames | audio | ref samples video / audio | rec samples video / audio | bytes ref / rec / broken | media data at |
| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |
MD
  cat "$rows"
  total=$(cat "$here"/*.ref.* "$here"/*.rec.* "$here"/*.broken.* | wc -c)
  echo
  echo "Total size of the fixture movies: $total bytes."
} >"$here/FIXTURES.md"
echo "wrote $here/FIXTURES.md" >&2
