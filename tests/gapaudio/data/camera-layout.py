#!/usr/bin/env python3
# Rewrites an ffmpeg movie (a video track and audio tracks, moov last) into
# the layout cameras write: SECONDS of video as one chunk, then the audio of
# the same span as one chunk of each audio track in track order, and so on;
# the samples of other tracks (timecode) go first. The samples and their
# timing stay the same; only the order of the media data and the chunk tables
# change.
#   camera-layout.py MOVIE SECONDS
import struct, sys

path, span = sys.argv[1], float(sys.argv[2])
data = open(path, "rb").read()
CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"dinf"}


def atoms(start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size < 8 or size > end - pos:
            sys.exit(f"camera-layout: bad atom at {pos}")
        yield kind, pos, size
        pos += size


def child(pos, size, kind):
    return next((a for a in atoms(pos + 8, pos + size) if a[0] == kind), None)


def track_samples(trak):
    """(offsets, sizes, decode times in seconds, stbl atom, handler) of a track."""
    mdia = child(trak[1], trak[2], b"mdia")
    hdlr = child(mdia[1], mdia[2], b"hdlr")[1]
    mdhd = child(mdia[1], mdia[2], b"mdhd")[1]
    scale = struct.unpack(">I", data[mdhd + 20:mdhd + 24])[0]
    minf = child(mdia[1], mdia[2], b"minf")
    stbl = child(minf[1], minf[2], b"stbl")
    table = lambda kind: child(stbl[1], stbl[2], kind)[1]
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
    times, t = [], 0
    for i in range(struct.unpack(">I", data[stts + 12:stts + 16])[0]):
        n, delta = struct.unpack(">II", data[stts + 16 + 8 * i:stts + 24 + 8 * i])
        for _ in range(n):
            times.append(t / scale)
            t += delta
    return offsets, sizes, times[:count], stbl, data[hdlr + 16:hdlr + 20]


moov = next(a for a in atoms(0, len(data)) if a[0] == b"moov")
mdat = next(a for a in atoms(0, len(data)) if a[0] == b"mdat")
tracks = [track_samples(t) for t in atoms(moov[1] + 8, moov[1] + moov[2]) if t[0] == b"trak"]
timed = [n for n, t in enumerate(tracks) if t[4] in (b"vide", b"soun")]
if len(timed) < 2 or tracks[timed[0]][4] != b"vide":
    sys.exit("camera-layout: a video track first and an audio track expected")

# Groups of samples: [first, last) per track and span.
def groups(times, step):
    bounds, start = [], 0
    for i, t in enumerate(times):
        if t >= (len(bounds) + 1) * step and i > start:
            bounds.append((start, i))
            start = i
    bounds.append((start, len(times)))
    return bounds

track_groups = {n: groups(tracks[n][2], span) for n in timed}
body = bytearray()
head = mdat[1] + 8
new_chunks = {n: [] for n in range(len(tracks))}
order = [(n, (0, len(t[1]))) for n, t in enumerate(tracks) if n not in timed and t[1]]
for i in range(max(len(g) for g in track_groups.values())):
    order += [(n, g[i]) for n, g in track_groups.items() if i < len(g)]
for track, (first, last) in order:
    offsets, sizes = tracks[track][0], tracks[track][1]
    new_chunks[track].append((head + len(body), last - first))
    for s in range(first, last):
        body += data[offsets[s]:offsets[s] + sizes[s]]


def stsc_stco(chunks):
    stsc = [(1, chunks[0][1])]
    for n, (_, count) in enumerate(chunks[1:], start=2):
        if count != stsc[-1][1]:
            stsc.append((n, count))
    stsc_payload = struct.pack(">II", 0, len(stsc)) + b"".join(struct.pack(">III", c, n, 1) for c, n in stsc)
    stco_payload = struct.pack(">II", 0, len(chunks)) + b"".join(struct.pack(">I", at) for at, _ in chunks)
    return stsc_payload, stco_payload


replace = {}
for track in (n for n in new_chunks if new_chunks[n]):
    stbl = tracks[track][3]
    stsc_payload, stco_payload = stsc_stco(new_chunks[track])
    replace[child(stbl[1], stbl[2], b"stsc")[1]] = b"stsc" + stsc_payload
    replace[child(stbl[1], stbl[2], b"stco")[1]] = b"stco" + stco_payload


def rebuild(kind, pos, size):
    if pos in replace:
        payload = replace[pos]
        return struct.pack(">I", len(payload) + 4) + payload
    if kind not in CONTAINERS:
        return data[pos:pos + size]
    inner = b"".join(rebuild(*a) for a in atoms(pos + 8, pos + size))
    return struct.pack(">I4s", len(inner) + 8, kind) + inner


out = bytearray(data[:mdat[1]])
out += struct.pack(">I4s", len(body) + 8, b"mdat") + body
out += rebuild(*moov)
open(path, "wb").write(out)
