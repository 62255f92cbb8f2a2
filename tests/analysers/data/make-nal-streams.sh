#!/usr/bin/env bash
# Makes the small H.264 streams of this folder with the system's ffmpeg (x264)
# and, for each NAME.h264, NAME.expected: the header values that ffmpeg's
# trace_headers filter reads from the stream, and the presentation order that
# ffprobe's decoder gives. The NAL decoder tests compare against these files.
# The outputs are committed so that tests do not change under another ffmpeg.
#
# NAME.expected, one record per line:
#   packet                      an access unit begins (ffmpeg's parser cut)
#   nal TYPE REF [field=value]  one NAL unit with the header fields we read
#   order C0 C1 ...             coded picture numbers in presentation order
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}
FFPROBE=${FFPROBE:-ffprobe}

encode() {
  local name=$1 source=$2 frames=$3 pixfmt=$4 opts=$5
  "$FFMPEG" -v error -y -f lavfi -i "$source" -frames:v "$frames" \
    -c:v libx264 -preset veryfast -x264opts "$opts" -pix_fmt "$pixfmt" \
    -f h264 "$here/$name.h264"
  expected "$here/$name.h264" >"$here/$name.expected"
}

expected() {
  local stream=$1
  "$FFMPEG" -hide_banner -i "$stream" -c copy -bsf:v trace_headers -f null - 2>&1 |
    python3 -c '
import re, sys
# Fields the decoder reads, by NAL unit type.
slice_fields = ["first_mb_in_slice", "slice_type", "pic_parameter_set_id", "frame_num",
                "field_pic_flag", "bottom_field_flag", "idr_pic_id", "pic_order_cnt_lsb",
                "delta_pic_order_cnt_bottom", "delta_pic_order_cnt[0]", "delta_pic_order_cnt[1]"]
sps_fields = ["profile_idc", "level_idc", "chroma_format_idc", "log2_max_frame_num_minus4",
              "pic_order_cnt_type", "log2_max_pic_order_cnt_lsb_minus4",
              "delta_pic_order_always_zero_flag", "offset_for_non_ref_pic",
              "offset_for_top_to_bottom_field", "num_ref_frames_in_pic_order_cnt_cycle",
              "frame_mbs_only_flag"]
pps_fields = ["bottom_field_pic_order_in_frame_present_flag"]
wanted = {1: slice_fields, 5: slice_fields, 7: sps_fields, 8: pps_fields}
field = re.compile(r"\] (\d+)\s+(\S+)\s+\S+ = (-?\d+)$")
started = False
nal = None
def flush():
    if nal is None: return
    kind = nal.get("nal_unit_type")
    names = [n for n in wanted.get(kind, []) if n in nal]
    print(" ".join(["nal", str(kind), str(nal["nal_ref_idc"])] + [f"{n}={nal[n]}" for n in names]))
for line in sys.stdin:
    line = line.rstrip("\n")
    if "] Packet: " in line:
        flush(); nal = None; started = True
        print("packet")
        continue
    if not started: continue
    m = field.search(line)
    if not m: continue
    bit, name, value = int(m.group(1)), m.group(2), int(m.group(3))
    if name == "forbidden_zero_bit" and bit == 0:
        flush(); nal = {}
    if nal is not None and name not in nal:
        nal[name] = value
flush()
'
  "$FFPROBE" -v error -show_entries frame=coded_picture_number -of csv=p=0 "$stream" |
    cut -d, -f1 | tr '\n' ' ' | sed 's/^/order /; s/ $/\n/'
}

src=testsrc2=size=128x96:rate=25
# B-pyramid with an IDR in the middle; frame_num and the POC LSB wrap.
encode bpyramid "$src" 48 yuv420p bframes=3:b-pyramid=normal:keyint=30:min-keyint=30:scenecut=0
# Several slices per picture.
encode slices "$src" 20 yuv420p slices=4:bframes=2:keyint=12:scenecut=0
# Interlaced (MBAFF) coding with access unit delimiters.
encode interlaced "$src" 16 yuv420p interlaced=1:bframes=2:aud=1
# Constant bit rate with HRD parameters and filler data; no B-frames
# (POC type 2) and no delimiters, so filler lies between pictures.
encode hrd_filler color=c=gray:size=128x96:rate=25 12 yuv420p \
  bframes=0:nal-hrd=cbr:bitrate=800:vbv-maxrate=800:vbv-bufsize=800
# High 4:4:4 Predictive (profile 244).
encode high444 "$src" 8 yuv444p bframes=1
# High 4:2:2 10-bit.
encode high422_10bit "$src" 6 yuv422p10le bframes=1
