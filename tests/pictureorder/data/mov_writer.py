# Writes a small QuickTime movie as ffmpeg lays one out (moov last, each
# video sample followed by the sound of its span): an 'avc1' track whose
# samples are given with their presentation indices, and a 16-bit mono
# big-endian PCM ('twos') track of a tone. Used for the streams that no
# encoder here can write.
import math
import struct

VIDEO_SCALE = 30000
FRAME_TICKS = 1001
AUDIO_RATE = 48000


def atom(kind, *payload):
    body = b"".join(payload)
    return struct.pack(">I4s", 8 + len(body), kind) + body


def full(kind, version_flags, *payload):
    return atom(kind, struct.pack(">I", version_flags), *payload)


MATRIX = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)


def tkhd(track_id, duration, volume, width, height):
    return full(b"tkhd", 0xF, struct.pack(">IIIII", 0, 0, track_id, 0, duration), bytes(8),
                struct.pack(">hhhh", 0, 0, volume, 0), MATRIX, struct.pack(">II", width << 16, height << 16))


def table(kind, rows, fmt):
    return full(kind, 0, struct.pack(">I", len(rows)), b"".join(struct.pack(fmt, *row) for row in rows))


def chunk_tables(offsets):
    return table(b"stco", [(o,) for o in offsets], ">I")


def trak(track_id, handler, scale, duration, header, media_header, stbl, width=0, height=0):
    volume = 0x100 if handler == b"soun" else 0
    hdlr = full(b"hdlr", 0, b"mhlr", handler, bytes(12), b"\x00")
    mdhd = full(b"mdhd", 0, struct.pack(">IIIIhh", 0, 0, scale, duration, 0, 0))
    dinf = atom(b"dinf", full(b"dref", 0, struct.pack(">I", 1), full(b"alis", 1)))
    minf = atom(b"minf", media_header, full(b"hdlr", 0, b"dhlr", b"alis", bytes(12), b"\x00"), dinf, stbl)
    return atom(b"trak", tkhd(track_id, header, volume, width, height), atom(b"mdia", mdhd, hdlr, minf))


def avc1_entry(width, height, sps, pps):
    avcc = atom(b"avcC", bytes([1, sps[1], sps[2], sps[3], 0xFF, 0xE1]), struct.pack(">H", len(sps)), sps,
                b"\x01", struct.pack(">H", len(pps)), pps)
    name = bytes(32)
    fields = struct.pack(">6xH", 1) + struct.pack(">hhIII", 0, 0, 0, 0, 0) + struct.pack(">HH", width, height)
    fields += struct.pack(">IIIH", 72 << 16, 72 << 16, 0, 1) + name + struct.pack(">hh", 24, -1)
    return atom(b"avc1", fields, avcc)


def twos_entry():
    fields = struct.pack(">6xH", 1) + struct.pack(">hhI", 0, 0, 0) + struct.pack(">HHhhI", 1, 16, 0, 0, AUDIO_RATE << 16)
    return atom(b"twos", fields)


def tone(first, count):
    return b"".join(struct.pack(">h", int(13000 * math.sin(2 * math.pi * 440 * (first + i) / AUDIO_RATE)
                                          + 6000 * math.sin(2 * math.pi * 1230 * (first + i) / AUDIO_RATE)))
                    for i in range(count))


def write(path, width, height, sps, pps, samples, shown, keys):
    """samples: the bytes of each video sample in decoding order; shown: the presentation index of
    each; keys: the indices of the samples a decoder can start at."""
    frames = len(samples)
    mdat = bytearray()
    video_offsets, audio_offsets, audio_counts = [], [], []
    ftyp = atom(b"ftyp", b"qt  ", struct.pack(">I", 0x200), b"qt  ")
    header = len(ftyp)
    for k, sample in enumerate(samples):
        video_offsets.append(header + 8 + len(mdat))
        mdat += sample
        first, end = k * AUDIO_RATE * FRAME_TICKS // VIDEO_SCALE, (k + 1) * AUDIO_RATE * FRAME_TICKS // VIDEO_SCALE
        audio_offsets.append(header + 8 + len(mdat))
        audio_counts.append(end - first)
        mdat += tone(first, end - first)
    # Presentation one frame late, so that no offset is negative.
    offsets = [(shown[k] + 1 - k) * FRAME_TICKS for k in range(frames)]
    if min(offsets) < 0:
        raise ValueError("a picture is shown more than a frame before its decoding slot")
    video_duration = frames * FRAME_TICKS
    video_stbl = atom(b"stbl", full(b"stsd", 0, struct.pack(">I", 1), avc1_entry(width, height, sps, pps)),
                      table(b"stts", [(frames, FRAME_TICKS)], ">II"),
                      table(b"ctts", [(1, o) for o in offsets], ">II"),
                      table(b"stss", [(k + 1,) for k in keys], ">I"),
                      table(b"stsc", [(1, 1, 1)], ">III"),
                      full(b"stsz", 0, struct.pack(">II", 0, frames), b"".join(struct.pack(">I", len(s)) for s in samples)),
                      chunk_tables(video_offsets))
    audio_samples = sum(audio_counts)
    audio_stbl = atom(b"stbl", full(b"stsd", 0, struct.pack(">I", 1), twos_entry()),
                      table(b"stts", [(audio_samples, 1)], ">II"),
                      table(b"stsc", [(k + 1, n, 1) for k, n in enumerate(audio_counts)], ">III"),
                      full(b"stsz", 0, struct.pack(">II", 2, audio_samples)),
                      chunk_tables(audio_offsets))
    movie_duration = video_duration
    mvhd = full(b"mvhd", 0, struct.pack(">IIII", 0, 0, VIDEO_SCALE, movie_duration), struct.pack(">Ih", 0x10000, 0x100),
                bytes(10), MATRIX, bytes(24), struct.pack(">I", 3))
    vmhd = full(b"vmhd", 1, struct.pack(">HHHH", 0, 0, 0, 0))
    smhd = full(b"smhd", 0, struct.pack(">hh", 0, 0))
    moov = atom(b"moov", mvhd,
                trak(1, b"vide", VIDEO_SCALE, video_duration, movie_duration, vmhd, video_stbl, width, height),
                trak(2, b"soun", AUDIO_RATE, audio_samples, movie_duration, smhd, audio_stbl))
    with open(path, "wb") as out:
        out.write(ftyp + struct.pack(">I4s", 8 + len(mdat), b"mdat") + mdat + moov)
