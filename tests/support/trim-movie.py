#!/usr/bin/env python3
# Makes a short movie of a device's recording that keeps the device's bytes
# and layout: windows of its media data, in file order and byte for byte, and
# every sample of every track that lies wholly in one. The index is written
# anew for them (sizes, chunks, timing, composition offsets, sync samples,
# dependency flags, sample groups, edits and durations); every other box stays
# as it is (sample entries, track references, user data). Nothing is
# re-encoded. The moov goes after the media data (a recording as a camera
# leaves it once its index is cut off), before it, or where the source has it.
#   trim-movie.py SOURCE OUT WINDOW [WINDOW ...] [--moov last|first|source]
#   WINDOW  FROM..TO, each end one of: start, end (of the media data);
#           FORMAT#N where sample N (from 0) of the track of that sample entry
#           begins, FORMAT#N+ where it ends; FORMAT.K for the K-th track of
#           that format ("avc1#120", "hvc1.2#0+", "tmcd#0").
# A window that cuts a sample, a track left without samples, or a window that
# opens a track on a picture that is not a sync sample is refused.
import argparse
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from movie_boxes import CONTAINERS, boxes, box, fail  # noqa: E402
from track_index import TrackIndex  # noqa: E402


class Movie:
    def __init__(self, data):
        self.data = data
        self.top = list(boxes(data, 0, len(data)))
        self.moov = self._only(b"moov")
        self.mdat = self._only(b"mdat")
        self.mvhd = self.moov.need(b"mvhd")
        self.traks = [b for b in self.moov.children() if b.kind == b"trak"]
        self.tracks = [TrackIndex(t, n) for n, t in enumerate(self.traks, start=1)]

    def _only(self, kind):
        found = [b for b in self.top if b.kind == kind]
        if len(found) != 1:
            fail(f"{len(found)} top-level '{kind.decode()}' boxes; one is handled")
        return found[0]

    def track(self, format_name):
        name, _, nth = format_name.partition(".")
        matching = [t for t in self.tracks if t.format == name.encode("latin1")]
        k = int(nth or 1)
        if not 1 <= k <= len(matching):
            fail(f"no track number {k} of format '{name}'")
        return matching[k - 1]

    def position(self, end):
        if end == "start":
            return self.mdat.body
        if end == "end":
            return self.mdat.end
        found = re.fullmatch(r"(.{4}(?:\.\d+)?)#(\d+)(\+?)", end)
        if not found:
            fail(f"window end '{end}' is not start, end, FORMAT#N or FORMAT#N+")
        track = self.track(found[1])
        n = int(found[2])
        if n >= len(track.sizes):
            fail(f"{track.name()} has {len(track.sizes)} samples, not {n + 1}")
        return track.offsets[n] + (track.sizes[n] if found[3] else 0)


def windows_of(movie, texts):
    windows = []
    for window in texts:
        ends = window.split("..")
        if len(ends) != 2:
            fail(f"window '{window}' is not FROM..TO")
        low, high = (movie.position(e) for e in ends)
        if not movie.mdat.body <= low < high <= movie.mdat.end:
            fail(f"window '{window}' ({low}..{high}) is empty or outside the media data")
        if windows and low < windows[-1][1]:
            fail(f"window '{window}' does not follow the one before it")
        windows.append((low, high))
    return windows


def kept_samples(track, windows, bases):
    """The samples of a track wholly in a window, and their new chunks [(offset, [sample])]."""
    kept, chunks = [], []
    last = None
    for i, (at, size) in enumerate(zip(track.offsets, track.sizes)):
        w = next((k for k, (low, high) in enumerate(windows) if low <= at < high), None)
        if w is None:
            if any(at < low < at + size for low, _ in windows):
                fail(f"a window opens inside sample {i} of {track.name()} ({at}+{size})")
            continue
        if at + size > windows[w][1]:
            fail(f"a window ends inside sample {i} of {track.name()} ({at}+{size})")
        moved = bases[w] + at - windows[w][0]
        if last == (i - 1, track.chunk_of[i], w):
            chunks[-1][1].append(i)
        else:
            chunks.append((moved, [i]))
        kept.append(i)
        last = (i, track.chunk_of[i], w)
    if not kept:
        fail(f"{track.name()} keeps no sample: widen a window or add one around its chunks")
    if track.sync is not None:
        held = set(kept)
        for i in kept:
            if i - 1 not in held and i + 1 not in track.sync:
                fail(f"{track.name()} would open at sample {i}, which is no sync sample")
    return kept, chunks


# Durations and edits. Each figure is worked out from the kept samples as from
# all of them, and keeps the source's own difference from that working (its
# rounding, its trimmed ends): a window of the whole media data gives the
# source's figures back.
def scaled(value, to_scale, from_scale):
    return value * to_scale // from_scale


def field(b, v0_at, v1_at):
    """Where a box's version 0 or 1 duration field lies, and its width."""
    if b.body >= b.end:
        fail(f"'{b.kind.decode()}' at {b.pos} is empty")
    version = b.data[b.body]
    return (b.body + (v1_at if version == 1 else v0_at), 8 if version == 1 else 4)


def read_field(b, v0_at, v1_at):
    at, width = field(b, v0_at, v1_at)
    if at + width > b.end:
        fail(f"'{b.kind.decode()}' at {b.pos} is too short")
    return int.from_bytes(b.data[at:at + width], "big")


def patched(b, v0_at, v1_at, value):
    at, width = field(b, v0_at, v1_at)
    if not 0 <= value < 1 << (8 * width):
        fail(f"duration {value} does not fit '{b.kind.decode()}' at {b.pos}")
    out = bytearray(b.bytes())
    out[at - b.pos:at - b.pos + width] = value.to_bytes(width, "big")
    return bytes(out)


def edit_entries(elst):
    c = elst.cursor()
    version = c.take(4)[0]
    fmt = ">Qq4s" if version == 1 else ">Ii4s"
    entries = [c.unpack(fmt) for _ in range(c.count(struct.calcsize(fmt)))]
    if not entries or any(e[1] != -1 for e in entries[:-1]) or entries[-1][1] < 0:
        fail(f"edit list at {elst.pos}: only empty edits before one edit of the media are handled")
    return version, entries


class TrackTiming:
    """What a track's samples make of its media duration, its edit of the
    media and its whole duration (movie units)."""

    def __init__(self, movie, track, trak, kept):
        self.movie_scale = read_field(movie.mvhd, 12, 20)
        self.media_scale = read_field(track.mdhd, 12, 20)
        if not self.movie_scale or not self.media_scale:
            fail(f"{track.name()}: a time scale of 0")
        edts = trak.child(b"edts")
        self.elst = edts.child(b"elst") if edts else None
        self.media = track.media_duration(kept)
        self.edit, self.whole = 0, scaled(self.media, self.movie_scale, self.media_scale)
        if self.elst is not None:
            _, entries = edit_entries(self.elst)
            end = track.presentation_end(kept)
            if entries[-1][1] >= end:
                fail(f"{track.name()}: its edit starts at {entries[-1][1]}, past the kept samples")
            self.edit = scaled(end - entries[-1][1], self.movie_scale, self.media_scale)
            self.whole = sum(e[0] for e in entries[:-1]) + self.edit

    def movie_to_media(self, value):
        return scaled(value, self.media_scale, self.movie_scale)


def retimed(movie, track, trak, kept, stretch=0):
    """The kept track's mdhd, elst (or None) and tkhd bytes, its duration and
    the source's. `stretch` (movie units) changes a track that spans the
    pictures with one sample, or with samples of no duration."""
    source = TrackTiming(movie, track, trak, range(len(track.sizes)))
    tkhd = trak.need(b"tkhd")
    mdhd_source, tkhd_source = read_field(track.mdhd, 16, 24), read_field(tkhd, 20, 28)
    edit_source = edit_entries(source.elst)[1][-1][0] if source.elst else 0
    # What the samples do not account for (rounding, a trimmed end; all of it
    # for samples of no duration) stays as the source has it.
    extra_media, extra_edit = mdhd_source - source.media, edit_source - source.edit
    extra_whole = tkhd_source - source.whole
    if stretch and len(track.sizes) == 1:
        track.stretch_only_sample(source.movie_to_media(stretch))
    elif stretch:
        extra_media += source.movie_to_media(stretch)
        extra_edit, extra_whole = extra_edit + stretch, extra_whole + stretch
    now = TrackTiming(movie, track, trak, kept)
    mdhd = patched(track.mdhd, 16, 24, now.media + extra_media)
    elst = None
    if now.elst is not None:
        version, entries = edit_entries(now.elst)
        fmt = ">Qq4s" if version == 1 else ">Ii4s"
        rows = entries[:-1] + [(max(0, now.edit + extra_edit),) + entries[-1][1:]]
        elst = box(b"elst", now.elst.cursor().take(4) + struct.pack(">I", len(rows))
                   + b"".join(struct.pack(fmt, *r) for r in rows))
    duration = max(0, now.whole + extra_whole)
    return mdhd, elst, patched(tkhd, 20, 28, duration), duration, tkhd_source


def new_moov(movie, kept, chunks_at, replacements):
    def rebuild(b):
        if b.pos in replacements:
            return replacements[b.pos]
        if b.kind == b"stbl":
            n = next(k for k, t in enumerate(movie.tracks) if t.stbl.pos == b.pos)
            return movie.tracks[n].tables_for(kept[n], chunks_at(n))
        if b.kind not in CONTAINERS:
            return b.bytes()
        return box(b.kind, b"".join(rebuild(c) for c in b.children()))

    return rebuild(movie.moov)


def media_header(mdat, body_size):
    if mdat.header == 16:
        return struct.pack(">I4sQ", 1, b"mdat", body_size + 16)
    if body_size + 8 > 0xFFFFFFFF:
        fail("the media data needs a 64-bit size")
    return struct.pack(">I4s", body_size + 8, b"mdat")


def timing(movie, kept):
    """The kept tracks' mdhd, tkhd and elst boxes and the mvhd, by the
    positions of the boxes they replace."""
    replacements, durations = {}, {}

    def retime(n, stretch=0):
        track, trak = movie.tracks[n], movie.traks[n]
        mdhd, elst, tkhd, duration, source = retimed(movie, track, trak, kept[n], stretch)
        replacements.update({track.mdhd.pos: mdhd, trak.need(b"tkhd").pos: tkhd})
        if elst is not None:
            replacements[trak.need(b"edts").need(b"elst").pos] = elst
        durations[n] = (duration, source)

    # The pictures first: a track as long as they are with one sample (a
    # timecode, metadata of the whole take) or with samples of no duration is
    # made as long as the pictures kept.
    video = next((n for n, t in enumerate(movie.tracks) if t.handler == b"vide"), None)
    if video is not None:
        retime(video)
    for n, track in enumerate(movie.tracks):
        if n == video:
            continue
        spans = video is not None and durations[video][1] == read_field(movie.traks[n].need(b"tkhd"), 20, 28) \
            and (len(track.sizes) == 1 or not track.media_duration(range(len(track.sizes))))
        retime(n, durations[video][0] - durations[video][1] if spans else 0)
    mvhd_source = read_field(movie.mvhd, 16, 24)
    whole = max(d for d, _ in durations.values()) + mvhd_source - max(s for _, s in durations.values())
    replacements[movie.mvhd.pos] = patched(movie.mvhd, 16, 24, max(0, whole))
    return replacements


def trimmed(movie, windows, moov_place):
    body = b"".join(movie.data[low:high] for low, high in windows)
    mdat = media_header(movie.mdat, len(body)) + body
    order = [b for b in movie.top if b.kind != b"moov" or moov_place == "source"]
    if moov_place == "last":
        order.append(movie.moov)
    elif moov_place == "first":
        order.insert(order.index(movie.mdat), movie.moov)
    kept = [kept_samples(t, windows, [0] * len(windows))[0] for t in movie.tracks]
    replacements = timing(movie, kept)

    def layout(bases):
        """The file with the media data's windows at `bases`; where its body starts."""
        chunks = [kept_samples(t, windows, bases)[1] for t in movie.tracks]
        moov = new_moov(movie, kept, lambda n: chunks[n], replacements)
        parts = [mdat if b is movie.mdat else moov if b is movie.moov else b.bytes() for b in order]
        return parts, sum(len(p) for p in parts[:order.index(movie.mdat)]) + len(mdat) - len(body)

    # The moov's size does not hang on the offsets it holds: lay out once to
    # find where the body lands, then write the offsets.
    _, start = layout([0] * len(windows))
    bases = [start + sum(high - low for low, high in windows[:k]) for k in range(len(windows))]
    parts, _ = layout(bases)
    return b"".join(parts)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("out")
    parser.add_argument("windows", nargs="+")
    parser.add_argument("--moov", choices=("last", "first", "source"), default="last")
    args = parser.parse_args()
    with open(args.source, "rb") as f:
        movie = Movie(f.read())
    out = trimmed(movie, windows_of(movie, args.windows), args.moov)
    with open(args.out, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
