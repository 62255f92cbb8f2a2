# The atoms and sample tables of a movie (moov with 32-bit chunk offsets), as
# the fixture scripts that lay a movie's media data out anew read them.
import struct, sys


def atoms(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size < 8 or size > end - pos:
            sys.exit(f"bad atom at {pos}")
        yield kind, pos, size
        pos += size


def child(data, pos, size, kind):
    return next((a for a in atoms(data, pos + 8, pos + size) if a[0] == kind), None)


def track_samples(data, trak):
    """A track's sample offsets, sizes and decode times in seconds, its stbl
    atom, handler, time scale, first sample duration and whole duration."""
    mdia = child(data, trak[1], trak[2], b"mdia")
    hdlr = child(data, mdia[1], mdia[2], b"hdlr")[1]
    mdhd = child(data, mdia[1], mdia[2], b"mdhd")[1]
    scale = struct.unpack(">I", data[mdhd + 20:mdhd + 24])[0]
    minf = child(data, mdia[1], mdia[2], b"minf")
    stbl = child(data, minf[1], minf[2], b"stbl")
    table = lambda kind: child(data, stbl[1], stbl[2], kind)[1]
    stsz, stco, stsc, stts = table(b"stsz"), table(b"stco"), table(b"stsc"), table(b"stts")
    fixed, count = struct.unpack(">II", data[stsz + 12:stsz + 20])
    sizes = [fixed] * count if fixed else list(struct.unpack(f">{count}I", data[stsz + 20:stsz + 20 + 4 * count]))
    chunks = struct.unpack(">I", data[stco + 12:stco + 16])[0]
    chunk_at = struct.unpack(f">{chunks}I", data[stco + 16:stco + 16 + 4 * chunks])
    runs = struct.unpack(">I", data[stsc + 12:stsc + 16])[0]
    entries = [struct.unpack(">III", data[stsc + 16 + 12 * i:stsc + 28 + 12 * i]) for i in range(runs)]
    offsets = []
    for c, at in enumerate(chunk_at, start=1):
        for _ in range([e[1] for e in entries if e[0] <= c][-1]):
            if len(offsets) < count:
                offsets.append(at)
                at += sizes[len(offsets) - 1]
    times, t, deltas = [], 0, []
    for i in range(struct.unpack(">I", data[stts + 12:stts + 16])[0]):
        n, delta = struct.unpack(">II", data[stts + 16 + 8 * i:stts + 24 + 8 * i])
        deltas.append(delta)
        for _ in range(n):
            times.append(t / scale)
            t += delta
    return dict(offsets=offsets, sizes=sizes, times=times[:count], stbl=stbl, handler=data[hdlr + 16:hdlr + 20],
                scale=scale, delta=deltas[0] if deltas else 0, duration=t)


def stsc_stco(chunks):
    """stsc and stco payloads (after the type) of chunks given as (offset, sample count)."""
    stsc = [(1, chunks[0][1])]
    for n, (_, count) in enumerate(chunks[1:], start=2):
        if count != stsc[-1][1]:
            stsc.append((n, count))
    stsc_payload = struct.pack(">II", 0, len(stsc)) + b"".join(struct.pack(">III", c, n, 1) for c, n in stsc)
    stco_payload = struct.pack(">II", 0, len(chunks)) + b"".join(struct.pack(">I", at) for at, _ in chunks)
    return stsc_payload, stco_payload


CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"dinf"}


def relaid(data, mdat, body, moov, replace, added_to_moov=b""):
    """The movie with `body` as its media data and its moov rebuilt: the atoms
    at the positions of `replace` get those payloads (type first), and the
    moov ends with `added_to_moov`."""
    def rebuild(kind, pos, size):
        if pos in replace:
            payload = replace[pos]
            return struct.pack(">I", len(payload) + 4) + payload
        if kind not in CONTAINERS:
            return data[pos:pos + size]
        inner = b"".join(rebuild(*a) for a in atoms(data, pos + 8, pos + size))
        if kind == b"moov":
            inner += added_to_moov
        return struct.pack(">I4s", len(inner) + 8, kind) + inner

    out = bytearray(data[:mdat[1]])
    out += struct.pack(">I4s", len(body) + 8, b"mdat") + body
    out += rebuild(*moov)
    return out
