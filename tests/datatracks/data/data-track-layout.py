#!/usr/bin/env python3
# Rewrites an ffmpeg movie (a video track, an audio track, perhaps a timecode
# track; moov last) as a device writes it: data tracks are added, each with
# its own sample entry, handler and per-sample payloads, and the media data is
# laid out in spans of SPAN seconds, each span one chunk per track in the
# device's order (V video, A audio, a letter per data track); the samples of
# other tracks (timecode) go first. The video and audio samples and their
# timing stay the same.
#   data-track-layout.py MOVIE LAYOUT SEED
#   LAYOUT: camcorder (V R A), phone (V M N A), action (V A G), drone (V T A)
import math, os, random, struct, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import movie_tables  # noqa: E402

path, layout, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(path, "rb").read()
rng = random.Random(seed * 7919 + sum(layout.encode()))


def box(kind, payload):
    return struct.pack(">I4s", len(payload) + 8, kind) + payload


def full(kind, payload, version=0, flags=0):
    return box(kind, struct.pack(">I", version << 24 | flags) + payload)


atoms = lambda start, end: movie_tables.atoms(data, start, end)
child = lambda pos, size, kind: movie_tables.child(data, pos, size, kind)
stsc_stco = movie_tables.stsc_stco


# Payloads, as the devices' own tracks hold them.
def rtmd(i):
    # Per-picture camera metadata: a fixed header, tagged records, zero fill to 512.
    records = bytes.fromhex("8100000c") + struct.pack(">II", 0x10000 + i, rng.getrandbits(32))
    records += bytes.fromhex("e1010010") + bytes(rng.getrandbits(8) for _ in range(16))
    records += bytes.fromhex("e2030008") + struct.pack(">f", 2.8 + 0.01 * (i % 7))
    body = bytes.fromhex("001c0100") + bytes.fromhex("820a0010") + records
    return body + bytes(512 - len(body))


def mebx_picture(i):
    # One item of local key 1: the orientation, then the camera's per-picture figures.
    count = 28 + rng.randint(0, 3)
    value = struct.pack(">f", 1.0) + b"".join(struct.pack(">f", rng.uniform(-1, 1)) for _ in range(count))
    return struct.pack(">II", len(value) + 8, 1) + value


def mebx_second(s):
    value = f"+47.{3925 + rng.randint(0, 99):04d}+008.{5301 + s:04d}+{419 + rng.random():.{rng.randint(1, 3)}f}/".encode()
    return struct.pack(">II", len(value) + 8, 1) + value


def klv(key, kind, size, repeat, payload):
    payload += bytes(-len(payload) % 4)
    return key + struct.pack(">cBH", kind, size, repeat) + payload


def gpmd(s):
    # One device record a second: the accelerometer at about 200 Hz and the GPS fixes.
    samples = 197 + rng.randint(0, 6)
    accl = b"".join(struct.pack(">hhh", *(rng.randint(-2000, 2000) for _ in range(3))) for _ in range(samples))
    gps = b"".join(struct.pack(">iiiii", 473925000 + rng.randint(0, 999), 85301000 + s, 419000, 1200, 1300)
                   for _ in range(18))
    accl_stream = klv(b"STNM", b"c", 1, 13, b"Accelerometer") + klv(b"SIUN", b"c", 4, 1, "m/s²".encode()[:4]) \
        + klv(b"SCAL", b"s", 2, 1, struct.pack(">h", 418)) + klv(b"ACCL", b"s", 6, samples, accl)
    gps_stream = klv(b"STNM", b"c", 1, 3, b"GPS") + klv(b"GPSF", b"L", 4, 1, struct.pack(">I", 3)) \
        + klv(b"GPS5", b"l", 20, 18, gps)
    inner = klv(b"DVID", b"L", 4, 1, struct.pack(">I", 1)) + klv(b"DVNM", b"c", 1, 6, b"Camera") \
        + klv(b"STRM", b"\0", 1, len(accl_stream), accl_stream) + klv(b"STRM", b"\0", 1, len(gps_stream), gps_stream)
    return klv(b"DEVC", b"\0", 1, len(inner), inner)


def tx3g(i):
    text = (f"F/2.8, SS {640 + (i * 37 + seed) % 500}, ISO 100, EV 0, GPS (8.{5301 + i:04d}, 47.3925, 19), "
            f"D {i * 0.4:.2f}m, H {5.6 + i * 0.01:.2f}m").encode()
    return struct.pack(">H", len(text)) + text


# Sample entry bodies after the data reference index.
def mebx_entry(key):
    keyd = box(b"keyd", b"mdta" + key.encode())
    return box(b"keys", box(struct.pack(">I", 1), keyd))


TX3G_ENTRY = struct.pack(">IbbI", 0, 1, -1, 0) + struct.pack(">hhhh", 0, 0, 0, 0) \
    + struct.pack(">HHHBBI", 0, 0, 1, 0, 18, 0xffffffff) + box(b"ftab", struct.pack(">HHB", 1, 1, 5) + b"Serif")

# letter: (format, handler, media header, per picture or per second, payload, entry body)
TRACKS = {
    "R": (b"rtmd", b"meta", b"nmhd", "picture", rtmd, struct.pack(">I", 0)),
    "M": (b"mebx", b"meta", b"nmhd", "picture", mebx_picture, mebx_entry("com.apple.quicktime.video-orientation")),
    "N": (b"mebx", b"meta", b"nmhd", "second", mebx_second, mebx_entry("com.apple.quicktime.location.ISO6709")),
    "G": (b"gpmd", b"meta", b"gmhd", "second", gpmd, struct.pack(">I", 0)),
    "T": (b"tx3g", b"sbtl", b"nmhd", "picture", tx3g, TX3G_ENTRY),
}
LAYOUTS = {"camcorder": (0.5, "VRA"), "phone": (0.5, "VMNA"), "action": (0.5, "VAG"), "drone": (0.04, "VTA")}
span, order = LAYOUTS[layout]

moov = next(a for a in atoms(0, len(data)) if a[0] == b"moov")
mdat = next(a for a in atoms(0, len(data)) if a[0] == b"mdat")
mvhd = child(moov[1], moov[2], b"mvhd")[1]
movie_scale = struct.unpack(">I", data[mvhd + 20:mvhd + 24])[0]
traks = [t for t in atoms(moov[1] + 8, moov[1] + moov[2]) if t[0] == b"trak"]
tracks = [movie_tables.track_samples(data, t) for t in traks]
video = next(n for n, t in enumerate(tracks) if t["handler"] == b"vide")
audio = next(n for n, t in enumerate(tracks) if t["handler"] == b"soun")
picture_times = tracks[video]["times"]
seconds = tracks[video]["duration"] / tracks[video]["scale"]

# The data tracks' samples and timing.
added = []
for letter in order:
    if letter not in TRACKS:
        continue
    form, handler, header, rate, payload, entry = TRACKS[letter]
    if rate == "picture":
        scale, delta, times = tracks[video]["scale"], tracks[video]["delta"], picture_times
    else:
        scale, delta, times = 1000, 1000, [float(s) for s in range(math.ceil(seconds))]
    added.append(dict(letter=letter, form=form, handler=handler, header=header, entry=entry, scale=scale,
                      delta=delta, times=times, payloads=[payload(i) for i in range(len(times))]))

# The media data: other tracks' samples first, then span by span in the device's order.
body = bytearray()
head = mdat[1] + 8
chunks = {}
for n, t in enumerate(tracks):
    if n not in (video, audio) and t["sizes"]:
        chunks[n] = [(head + len(body), len(t["sizes"]))]
        for at, size in zip(t["offsets"], t["sizes"]):
            body += data[at:at + size]
spans = math.ceil(max(max(tracks[video]["times"]), max(tracks[audio]["times"])) / span + 1e-9) + 1
index_of = {"V": video, "A": audio}
for k in range(spans):
    low, high = k * span - 1e-9, (k + 1) * span - 1e-9
    for letter in order:
        if letter in index_of:
            t = tracks[index_of[letter]]
            picks = [(t["offsets"][i], t["sizes"][i]) for i, time in enumerate(t["times"]) if low <= time < high]
            key = index_of[letter]
        else:
            d = next(a for a in added if a["letter"] == letter)
            picks = [i for i, time in enumerate(d["times"]) if low <= time < high]
            key = letter
        if not picks:
            continue
        chunks.setdefault(key, []).append((head + len(body), len(picks)))
        for p in picks:
            if isinstance(key, str):
                body += d["payloads"][p]
            else:
                body += data[p[0]:p[0] + p[1]]


replace = {}
for n, track_chunks in chunks.items():
    if isinstance(n, str):
        continue
    stbl = tracks[n]["stbl"]
    stsc_payload, stco_payload = stsc_stco(track_chunks)
    replace[child(stbl[1], stbl[2], b"stsc")[1]] = b"stsc" + stsc_payload
    replace[child(stbl[1], stbl[2], b"stco")[1]] = b"stco" + stco_payload
next_id = len(traks) + 1
replace[mvhd] = data[mvhd + 4:mvhd + 104] + struct.pack(">I", next_id + len(added))


def data_trak(track_id, d):
    duration = d["delta"] * len(d["times"])
    movie_duration = duration * movie_scale // d["scale"]
    matrix = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
    tkhd = full(b"tkhd", struct.pack(">IIIII", 0, 0, track_id, 0, movie_duration) + bytes(8)
                + struct.pack(">hhhH", 0, 0, 0, 0) + matrix + struct.pack(">II", 0, 0), 0, 3)
    mdhd = full(b"mdhd", struct.pack(">IIIIHH", 0, 0, d["scale"], duration, 0x55c4, 0))
    name = d["form"].decode() + " handler"
    hdlr = full(b"hdlr", b"mhlr" + d["handler"] + bytes(12) + bytes([len(name)]) + name.encode())
    header = full(b"nmhd", b"") if d["header"] == b"nmhd" else \
        box(b"gmhd", full(b"gmin", struct.pack(">HHHHhH", 64, 0x8000, 0x8000, 0x8000, 0, 0)))
    dinf = box(b"dinf", full(b"dref", struct.pack(">I", 1) + full(b"url ", b"", 0, 1)))
    entry = box(d["form"], bytes(6) + struct.pack(">H", 1) + d["entry"])
    sizes = [len(p) for p in d["payloads"]]
    stsc_payload, stco_payload = stsc_stco(chunks[d["letter"]])
    stbl = box(b"stbl", full(b"stsd", struct.pack(">I", 1) + entry)
               + full(b"stts", struct.pack(">III", 1, len(sizes), d["delta"]))
               + box(b"stsc", stsc_payload)
               + full(b"stsz", struct.pack(">II", 0, len(sizes)) + b"".join(struct.pack(">I", s) for s in sizes))
               + box(b"stco", stco_payload))
    return box(b"trak", tkhd + box(b"mdia", mdhd + hdlr + box(b"minf", header + dinf + stbl)))


added_traks = b"".join(data_trak(next_id + i, d) for i, d in enumerate(added))
open(path, "wb").write(movie_tables.relaid(data, mdat, body, moov, replace, added_traks))
