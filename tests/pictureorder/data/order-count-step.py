#!/usr/bin/env python3
# Rewrites an x264 movie (progressive, picture order count type 0, B
# pictures) in place so that its picture order counts step by one a frame,
# as Apple's encoders write them, where x264 steps by two: every slice's
# pic_order_cnt_lsb is halved, bit for bit in its header; the rest of the
# movie, its index and composition offsets included, stays as it is.
#   order-count-step.py MOVIE
import struct
import sys

from nal_bytes import escape, unescape


def atoms(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size < 8 or pos + size > end:
            sys.exit(f"order-count-step: atom size {size} out of bounds at {pos}")
        yield kind, pos + 8, pos + size
        pos += size


def find(data, start, end, path):
    for kind, body, stop in atoms(data, start, end):
        if kind == path[0]:
            return (body, stop) if len(path) == 1 else find(data, body, stop, path[1:])
    return None


def video_track(data):
    moov = find(data, 0, len(data), [b"moov"])
    for kind, body, stop in atoms(data, *moov):
        if kind == b"trak":
            hdlr = find(data, body, stop, [b"mdia", b"hdlr"])
            if data[hdlr[0] + 8:hdlr[0] + 12] == b"vide":
                return find(data, body, stop, [b"mdia", b"minf", b"stbl"])
    sys.exit("order-count-step: no video track")


def samples(data, stbl):
    stsz = find(data, *stbl, [b"stsz"])[0]
    sizes = struct.unpack(f">{struct.unpack('>I', data[stsz + 8:stsz + 12])[0]}I",
                          data[stsz + 12:stsz + 12 + 4 * struct.unpack(">I", data[stsz + 8:stsz + 12])[0]])
    stco = find(data, *stbl, [b"stco"])[0]
    offsets = struct.unpack(f">{struct.unpack('>I', data[stco + 4:stco + 8])[0]}I",
                            data[stco + 8:stco + 8 + 4 * struct.unpack(">I", data[stco + 4:stco + 8])[0]])
    stsc = find(data, *stbl, [b"stsc"])[0]
    runs = [struct.unpack(">III", data[stsc + 8 + 12 * i:stsc + 20 + 12 * i])
            for i in range(struct.unpack(">I", data[stsc + 4:stsc + 8])[0])]
    index = 0
    for chunk, offset in enumerate(offsets, 1):
        per_chunk = [run[1] for run in runs if run[0] <= chunk][-1]
        for _ in range(per_chunk):
            yield offset, sizes[index]
            offset += sizes[index]
            index += 1




class Bits:
    """An RBSP as one big number, read and written at bit positions."""

    def __init__(self, rbsp):
        self.size, self.value, self.pos = len(rbsp) * 8, int.from_bytes(rbsp, "big"), 0

    def read(self, n):
        self.pos += n
        return (self.value >> (self.size - self.pos)) & ((1 << n) - 1)

    def ue(self):
        zeros = 0
        while self.read(1) == 0:
            zeros += 1
        return (1 << zeros) - 1 + self.read(zeros)

    def put(self, pos, n, value):
        shift = self.size - pos - n
        self.value = self.value & ~(((1 << n) - 1) << shift) | value << shift

    def rbsp(self):
        return self.value.to_bytes(self.size // 8, "big")


def sps_fields(sps):
    r = Bits(unescape(sps[1:]))
    profile = r.read(8)
    r.read(16)
    r.ue()
    if profile in (100, 110, 122, 244, 44, 83, 86, 118, 128):
        if r.ue() == 3:
            r.read(1)
        r.ue()
        r.ue()
        r.read(1)
        if r.read(1):
            sys.exit("order-count-step: x264 must write no scaling matrix")
    log2_frame_num = r.ue() + 4
    if r.ue() != 0:
        sys.exit("order-count-step: x264 must write picture order count type 0 (B pictures)")
    log2_poc_lsb = r.ue() + 4
    r.ue()
    r.read(1)
    r.ue()
    r.ue()
    if not r.read(1):
        sys.exit("order-count-step: x264 must write progressive frames")
    return log2_frame_num, log2_poc_lsb


def halve_order_count(unit, log2_frame_num, log2_poc_lsb):
    r = Bits(unescape(unit[1:]))
    r.ue()
    r.ue()
    r.ue()
    r.read(log2_frame_num)
    if unit[0] & 0x1F == 5:
        r.ue()
    pos = r.pos
    lsb = r.read(log2_poc_lsb)
    if lsb % 2:
        sys.exit("order-count-step: an odd order count")
    r.put(pos, log2_poc_lsb, lsb // 2)
    out = unit[:1] + escape(r.rbsp())
    if len(out) != len(unit):
        sys.exit("order-count-step: a slice header changes length; choose other settings")
    return out


def main():
    path = sys.argv[1]
    data = bytearray(open(path, "rb").read())
    stbl = video_track(data)
    # The avc1 entry's boxes follow its 86 bytes of fields.
    entry = find(data, *stbl, [b"stsd"])[0] + 8
    avcc = find(data, entry + 86, entry + struct.unpack(">I", data[entry:entry + 4])[0], [b"avcC"])
    if avcc is None:
        sys.exit("order-count-step: no avcC in the video sample entry")
    sps = data[avcc[0] + 8:avcc[0] + 8 + struct.unpack(">H", data[avcc[0] + 6:avcc[0] + 8])[0]]
    log2_frame_num, log2_poc_lsb = sps_fields(bytes(sps))
    for offset, size in samples(data, stbl):
        pos = offset
        while pos + 4 <= offset + size:
            length = struct.unpack(">I", data[pos:pos + 4])[0]
            unit = bytes(data[pos + 4:pos + 4 + length])
            if unit[0] & 0x1F in (1, 5):
                data[pos + 4:pos + 4 + length] = halve_order_count(unit, log2_frame_num, log2_poc_lsb)
            pos += 4 + length
    open(path, "wb").write(data)


main()
