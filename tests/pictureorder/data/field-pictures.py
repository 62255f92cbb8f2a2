#!/usr/bin/env python3
# Builds an H.264 stream of field pictures (each frame coded as a top and a
# bottom field, as interlaced cameras write it), which x264 cannot make, from
# an x264 stream of intra-only half-height pictures with CAVLC: every x264
# picture becomes one field, its slice data kept bit for bit behind a new
# slice header, under a new sequence parameter set (frame_mbs_only_flag 0).
# The frames run in a B-picture order (I P B B P B B ...; the B frames are
# not used for reference) with a picture order count of type 0 (4-bit LSB,
# so it wraps every 8 frames) or type 1, and 4-bit frame numbers that wrap.
# Writes a movie (mov_writer.py) with one sample per frame, both fields in
# it, as cameras store them, and the recording's presentation times.
#   field-pictures.py X264_STREAM POC_TYPE GOP_FRAMES[,GOP_FRAMES...] OUT_MOV
import struct
import sys

import mov_writer
from nal_bytes import escape, unescape

LOG2_MAX_FRAME_NUM = 4
LOG2_MAX_POC_LSB = 4
# POC type 1: every reference frame moves 3 frames (6 fields) on; a B frame
# sits 4 or 2 fields before the reference frame it follows in decoding order.
OFFSET_FOR_REF_FRAME = 6
OFFSET_FOR_NON_REF_PIC = -4
OFFSET_FOR_TOP_TO_BOTTOM_FIELD = 1


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def bit(self):
        byte = self.data[self.pos >> 3]
        self.pos += 1
        return (byte >> (7 - ((self.pos - 1) & 7))) & 1

    def bits(self, n):
        value = 0
        for _ in range(n):
            value = value << 1 | self.bit()
        return value

    def ue(self):
        zeros = 0
        while self.bit() == 0:
            zeros += 1
        return (1 << zeros) - 1 + self.bits(zeros)

    def se(self):
        code = self.ue()
        return (code + 1) // 2 if code & 1 else -(code // 2)


class Writer:
    def __init__(self):
        self.out = []

    def bits(self, n, value):
        self.out += [(value >> (n - 1 - i)) & 1 for i in range(n)]
        return self

    def ue(self, value):
        code = value + 1
        length = code.bit_length() - 1
        return self.bits(length, 0).bits(length + 1, code)

    def se(self, value):
        return self.ue(2 * value - 1 if value > 0 else -2 * value)

    def rbsp(self):
        bits = self.out + [1]
        bits += [0] * (-len(bits) % 8)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def units(stream):
    parts = stream.split(b"\x00\x00\x01")
    return [p.rstrip(b"\x00") for p in parts[1:] if p.rstrip(b"\x00")]




def nal(ref_idc, kind, rbsp):
    return bytes([ref_idc << 5 | kind]) + escape(rbsp)


def prefixed(unit):
    return struct.pack(">I", len(unit)) + unit


def read_sps(rbsp):
    r = Reader(rbsp)
    profile = r.bits(8)
    r.bits(16)
    r.ue()
    if profile in (100, 110, 122, 244, 44, 83, 86, 118, 128):
        sys.exit("field-pictures: x264 must write a baseline stream")
    log2_frame_num = r.ue() + 4
    if r.ue() != 2:
        sys.exit("field-pictures: x264 must write picture order count type 2 (no B frames)")
    r.ue()
    r.bit()
    width, height = r.ue() + 1, r.ue() + 1
    return log2_frame_num, width, height


def field_sps(poc_type, width_mbs, field_height_mbs):
    w = Writer().bits(8, 77).bits(8, 0).bits(8, 30).ue(0)
    w.ue(LOG2_MAX_FRAME_NUM - 4).ue(poc_type)
    if poc_type == 0:
        w.ue(LOG2_MAX_POC_LSB - 4)
    else:
        w.bits(1, 0).se(OFFSET_FOR_NON_REF_PIC).se(OFFSET_FOR_TOP_TO_BOTTOM_FIELD).ue(1).se(OFFSET_FOR_REF_FRAME)
    # max_num_ref_frames, no gaps, size, frame_mbs_only_flag 0, no MBAFF, direct_8x8_inference, no crop, no VUI
    w.ue(4).bits(1, 0).ue(width_mbs - 1).ue(field_height_mbs - 1).bits(1, 0).bits(1, 0).bits(1, 1)
    w.bits(1, 0).bits(1, 0)
    return nal(3, 7, w.rbsp())


def read_pps(rbsp):
    r = Reader(rbsp)
    r.ue()
    r.ue()
    if r.bit():
        sys.exit("field-pictures: x264 must write CAVLC (cabac=0)")
    r.bit()
    if r.ue() != 0:
        sys.exit("field-pictures: slice groups are not handled")
    r.ue()
    r.ue()
    r.bit()
    r.bits(2)
    r.se()
    r.se()
    r.se()
    deblocking = r.bit()
    r.bit()
    if r.bit():
        sys.exit("field-pictures: redundant_pic_cnt is not handled")
    return deblocking


def slice_parts(rbsp, log2_frame_num, deblocking):
    """(first_mb, slice_type, slice_qp_delta, deblocking fields, slice data bits) of an x264 IDR slice."""
    r = Reader(rbsp)
    first_mb, slice_type = r.ue(), r.ue()
    if slice_type % 5 != 2:
        sys.exit("field-pictures: x264 must write intra pictures only (keyint=1)")
    r.ue()
    r.bits(log2_frame_num)
    r.ue()  # idr_pic_id
    r.bits(2)  # no_output_of_prior_pics_flag, long_term_reference_flag
    qp_delta = r.se()
    filter_fields = []
    if deblocking:
        idc = r.ue()
        filter_fields = [idc] + ([r.se(), r.se()] if idc != 1 else [])
    total = len(rbsp) * 8
    while total > 0 and not (rbsp[(total - 1) >> 3] >> (7 - ((total - 1) & 7))) & 1:
        total -= 1
    data = [(rbsp[i >> 3] >> (7 - (i & 7))) & 1 for i in range(r.pos, total - 1)]
    return first_mb, slice_type, qp_delta, filter_fields, data


def decoding_order(frames):
    """Presentation indices, in decoding order, of a group of 3n + 1 frames: I P B B P B B ... P B B"""
    if frames % 3 != 1:
        sys.exit(f"field-pictures: a group of {frames} frames is not 3n + 1")
    order = [0]
    for anchor in range(0, frames - 1, 3):
        order += [anchor + 3, anchor + 1, anchor + 2]
    return order


def field_slice(parts, kind, ref_idc, frame_num, bottom, idr_pic_id, poc_type, poc, poc_delta):
    first_mb, slice_type, qp_delta, filter_fields, data = parts
    w = Writer().ue(first_mb).ue(slice_type).ue(0).bits(LOG2_MAX_FRAME_NUM, frame_num)
    w.bits(1, 1).bits(1, bottom)
    if kind == 5:
        w.ue(idr_pic_id)
    if poc_type == 0:
        w.bits(LOG2_MAX_POC_LSB, poc % (1 << LOG2_MAX_POC_LSB))
    else:
        w.se(poc_delta)
    if ref_idc:
        w.bits(2, 0) if kind == 5 else w.bits(1, 0)
    w.se(qp_delta)
    if filter_fields:
        w.ue(filter_fields[0])
        for value in filter_fields[1:]:
            w.se(value)
    w.out += data
    return nal(ref_idc, kind, w.rbsp())


def main():
    source, poc_type, groups, out_movie = sys.argv[1:5]
    poc_type = int(poc_type)
    groups = [int(g) for g in groups.split(",")]
    sps = pps = None
    pictures = []
    for unit in units(open(source, "rb").read()):
        kind, rbsp = unit[0] & 31, unescape(unit[1:])
        if kind == 7 and sps is None:
            sps = read_sps(rbsp)
        elif kind == 8 and pps is None:
            pps = (unit, read_pps(rbsp))
        elif kind == 5:
            pictures.append(slice_parts(rbsp, sps[0], pps[1]))
    if len(pictures) < 2 * sum(groups):
        sys.exit(f"field-pictures: {len(pictures)} pictures for {2 * sum(groups)} fields")

    _, width_mbs, field_height_mbs = sps
    samples, shown, keys = [], [], []
    field = 0
    first_shown = 0
    ref_frame_num = 0
    for group, frames in enumerate(groups):
        keys.append(len(samples))
        for index, display in enumerate(decoding_order(frames)):
            reference = display % 3 == 0
            frame_num = 0 if index == 0 else (ref_frame_num + 1) % (1 << LOG2_MAX_FRAME_NUM)
            if reference:
                ref_frame_num = frame_num
            # Type 1 gives a B frame 2 fields less than the P frame before it; the second gets 2 more.
            delta = 2 if display % 3 == 2 else 0
            sample = b""
            for bottom in (0, 1):
                kind = 5 if index == 0 and bottom == 0 else 1
                ref_idc = 3 if index == 0 else (2 if reference else 0)
                poc = 2 * display + bottom
                unit = field_slice(pictures[field], kind, ref_idc, frame_num, bottom, group, poc_type, poc, delta)
                sample += prefixed(unit)
                field += 1
            samples.append(sample)
            shown.append(first_shown + display)
        first_shown += frames
    mov_writer.write(out_movie, 16 * width_mbs, 32 * field_height_mbs,
                     field_sps(poc_type, width_mbs, field_height_mbs), pps[0], samples, shown, keys)


main()
