#!/usr/bin/env python3
# Rewrites an ffmpeg movie (a video track and audio tracks, moov last) into
# the layout cameras write: SECONDS of video as one chunk, then the audio of
# the same span as one chunk of each audio track in track order, and so on;
# the samples of other tracks (timecode) go first. The samples and their
# timing stay the same; only the order of the media data and the chunk tables
# change. With "sound-first" the audio of each span goes before its video, as
# cameras that write their sound ahead of the pictures do.
#   camera-layout.py MOVIE SECONDS [sound-first]
import os, struct, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import movie_tables  # noqa: E402

path, span = sys.argv[1], float(sys.argv[2])
sound_first = sys.argv[3:] == ["sound-first"]
data = open(path, "rb").read()


atoms = lambda start, end: movie_tables.atoms(data, start, end)
child = lambda pos, size, kind: movie_tables.child(data, pos, size, kind)


def track_samples(trak):
    """(offsets, sizes, decode times in seconds, stbl atom, handler) of a track."""
    t = movie_tables.track_samples(data, trak)
    return t["offsets"], t["sizes"], t["times"], t["stbl"], t["handler"]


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
    span_chunks = [(n, g[i]) for n, g in track_groups.items() if i < len(g)]
    if sound_first:
        span_chunks = [c for c in span_chunks if c[0] != timed[0]] + [c for c in span_chunks if c[0] == timed[0]]
    order += span_chunks
for track, (first, last) in order:
    offsets, sizes = tracks[track][0], tracks[track][1]
    new_chunks[track].append((head + len(body), last - first))
    for s in range(first, last):
        body += data[offsets[s]:offsets[s] + sizes[s]]


stsc_stco = movie_tables.stsc_stco


replace = {}
for track in (n for n in new_chunks if new_chunks[n]):
    stbl = tracks[track][3]
    stsc_payload, stco_payload = stsc_stco(new_chunks[track])
    replace[child(stbl[1], stbl[2], b"stsc")[1]] = b"stsc" + stsc_payload
    replace[child(stbl[1], stbl[2], b"stco")[1]] = b"stco" + stco_payload


open(path, "wb").write(movie_tables.relaid(data, mdat, body, moov, replace))
