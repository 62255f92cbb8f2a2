#!/usr/bin/env python3
# Writes a movie up to its moov atom, which ffmpeg writes last after the
# media data: a recording as a camera leaves it when it stops before the index.
#   cut-at-moov.py RECORDING BROKEN
import struct, sys

data = open(sys.argv[1], "rb").read()
pos, atoms = 0, []
while pos + 8 <= len(data):
    size, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if size == 1:
        size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
    if size < 8 or pos + size > len(data):
        sys.exit(f"bad atom at {pos}")
    atoms.append((kind, pos))
    pos += size
if not atoms or atoms[-1][0] != b"moov" or b"mdat" not in [k for k, _ in atoms]:
    sys.exit(f"moov is not last after mdat: {atoms}")
open(sys.argv[2], "wb").write(data[:atoms[-1][1]])
