# One track's sample tables, read sample by sample, and written anew for the
# samples a shorter movie keeps: sizes, chunks, timing, composition offsets,
# sync and partial sync samples, dependency flags and sample groups. Every
# other box of the sample table stays as it is.
import struct

from movie_boxes import Cursor, box, fail

# The sample table boxes this reads; any other is refused rather than left
# describing samples that are gone.
REWRITTEN = {b"stts", b"ctts", b"cslg", b"stss", b"stps", b"sdtp", b"stsc", b"stsz", b"stco", b"co64", b"sbgp"}
KEPT = {b"stsd", b"sgpd"}
MANY = {b"sbgp", b"sgpd"}  # one a grouping type


def runs(entries):
    """[(count, value)] of neighbours from one entry of the source's table:
    runs the source split stay split."""
    out, last = [], None
    for entry, value in entries:
        if out and last == entry:
            out[-1][0] += 1
        else:
            out.append([1, value])
        last = entry
    return out


def signed(value):
    return value - (1 << 32) if value >= 1 << 31 else value


class TrackIndex:
    def __init__(self, trak, number):
        self.number = number
        mdia = trak.need(b"mdia")
        self.mdhd = mdia.need(b"mdhd")
        self.handler = mdia.need(b"hdlr").cursor().take(12)[8:]
        self.stbl = mdia.need(b"minf").need(b"stbl")
        self.tables = {}
        for b in self.stbl.children():
            if b.kind not in REWRITTEN | KEPT:
                fail(f"track {number}: sample table box '{b.kind.decode('latin1')}' is not handled")
            if b.kind not in MANY and b.kind in self.tables:
                fail(f"track {number}: two '{b.kind.decode('latin1')}' boxes")
            self.tables.setdefault(b.kind, []).append(b)
        self.format = self._format()
        self.sizes = self._sizes()
        self._read_chunks()
        self.durations = self._per_sample(b"stts", required=True)
        self.offsets_ct = self._per_sample(b"ctts")
        self.sync = self._sample_numbers(b"stss")
        self.partial = self._sample_numbers(b"stps")
        self.dependencies = self._dependencies()
        self.groups = [self._groups(b) for b in self.tables.get(b"sbgp", [])]

    def name(self):
        return f"track {self.number} '{self.format.decode('latin1')}'"

    def table(self, kind):
        found = self.tables.get(kind)
        return found[0] if found else None

    def _full(self, kind):
        """A cursor past the version and flags of a table box, and those four bytes."""
        c = self.table(kind).cursor()
        return c, c.take(4)

    def _format(self):
        if not self.table(b"stsd"):
            fail(f"track {self.number} has no sample description")
        c, _ = self._full(b"stsd")
        if c.count(8) < 1:
            fail(f"track {self.number}: no sample entry")
        c.take(4)
        return c.take(4)

    def _sizes(self):
        if not self.table(b"stsz"):
            fail(f"track {self.number} has no 'stsz'")
        c, _ = self._full(b"stsz")
        fixed = c.unpack(">I")
        if fixed:
            count = c.unpack(">I")
            if count > 1 << 26:
                fail(f"track {self.number}: {count} samples")
            self.fixed_size = fixed
            return [fixed] * count
        self.fixed_size = 0
        count = c.count(4)
        return list(struct.unpack(f">{count}I", c.take(4 * count)))

    def _read_chunks(self):
        wide = self.table(b"co64") is not None
        if wide == (self.table(b"stco") is not None):
            fail(f"track {self.number}: needs one 'stco' or 'co64'")
        c, _ = self._full(b"co64" if wide else b"stco")
        n = c.count(8 if wide else 4)
        starts = struct.unpack(f">{n}{'Q' if wide else 'I'}", c.take((8 if wide else 4) * n))
        if not self.table(b"stsc"):
            fail(f"track {self.number} has no 'stsc'")
        c, _ = self._full(b"stsc")
        entries = [c.unpack(">III") for _ in range(c.count(12))]
        if not entries or entries[0][0] != 1 or any(b[0] <= a[0] for a, b in zip(entries, entries[1:])):
            fail(f"track {self.number}: 'stsc' does not start at chunk 1 and rise")
        self.offsets, self.chunk_of, self.description_of = [], [], []
        for chunk, at in enumerate(starts, start=1):
            _, per_chunk, description = [e for e in entries if e[0] <= chunk][-1]
            self.description_of.append(description)
            for _ in range(per_chunk):
                if len(self.offsets) == len(self.sizes):
                    fail(f"track {self.number}: its chunks hold more samples than 'stsz'")
                self.offsets.append(at)
                self.chunk_of.append(chunk - 1)
                at += self.sizes[len(self.offsets) - 1]
        if len(self.offsets) != len(self.sizes):
            fail(f"track {self.number}: its chunks hold {len(self.offsets)} of {len(self.sizes)} samples")

    def _per_sample(self, kind, required=False):
        """The entries of a run table (stts, ctts), one a sample: (entry number, value)."""
        if not self.table(kind):
            if required:
                fail(f"track {self.number} has no '{kind.decode('latin1')}'")
            return None
        c, _ = self._full(kind)
        values = []
        for entry in range(c.count(8)):
            count, value = c.unpack(">II")
            if len(values) + count > len(self.sizes):
                fail(f"track {self.number}: '{kind.decode('latin1')}' counts more samples than 'stsz'")
            values += [(entry, value)] * count
        if len(values) != len(self.sizes):
            fail(f"track {self.number}: '{kind.decode('latin1')}' counts {len(values)} of {len(self.sizes)} samples")
        return values

    def _sample_numbers(self, kind):
        if not self.table(kind):
            return None
        c, _ = self._full(kind)
        n = c.count(4)
        return set(struct.unpack(f">{n}I", c.take(4 * n)))

    def _dependencies(self):
        if not self.table(b"sdtp"):
            return None
        c, _ = self._full(b"sdtp")
        flags = c.rest()
        if len(flags) != len(self.sizes):
            fail(f"track {self.number}: 'sdtp' holds {len(flags)} flags for {len(self.sizes)} samples")
        return flags

    def _groups(self, sbgp):
        c = sbgp.cursor()
        head = c.take(4)
        head += c.take(4 if head[0] == 0 else 8)  # grouping type, and its parameter in version 1
        per_sample = []
        for entry in range(c.count(8)):
            count, index = c.unpack(">II")
            per_sample += [(entry, index)] * count
        if len(per_sample) > len(self.sizes):
            fail(f"track {self.number}: 'sbgp' counts more samples than 'stsz'")
        # Samples past the table belong to no group, and stay out of it.
        return head, per_sample

    # Timing of the kept samples, in the media's time scale.
    def composition(self, kept):
        """Decode and presentation times of kept samples: (decode times, presentation times, durations)."""
        durations = [self.durations[i][1] for i in kept]
        dts, t = [], 0
        for d in durations:
            dts.append(t)
            t += d
        offsets = [signed(self.offsets_ct[i][1]) if self.offsets_ct else 0 for i in kept]
        return dts, [d + o for d, o in zip(dts, offsets)], durations

    def stretch_only_sample(self, by):
        """A track of one sample that spans the movie (a timecode) spans a shorter one."""
        entry, delta = self.durations[0]
        if len(self.durations) != 1 or delta + by <= 0:
            fail(f"{self.name()}: its one sample cannot last {delta + by}")
        self.durations[0] = (entry, delta + by)

    def media_duration(self, kept):
        return sum(self.durations[i][1] for i in kept)

    def presentation_end(self, kept):
        _, pts, durations = self.composition(kept)
        return max(p + d for p, d in zip(pts, durations))

    # The sample table boxes for the kept samples laid out in `chunks`:
    # [(offset, [sample index, ...])], in the track's order.
    def tables_for(self, kept, chunks):
        rows = {
            b"stsz": lambda head: self._stsz(head, kept),
            b"stts": lambda head: self._runs_table(head, [self.durations[i] for i in kept]),
            b"ctts": lambda head: self._runs_table(head, [self.offsets_ct[i] for i in kept]),
            b"cslg": lambda head: self._cslg(head, kept),
            b"stss": lambda head: self._numbers(head, self.sync, kept),
            b"stps": lambda head: self._numbers(head, self.partial, kept),
            b"sdtp": lambda head: head + bytes(self.dependencies[i] for i in kept),
            b"stsc": lambda head: self._stsc(head, chunks),
            b"stco": lambda head: self._chunk_offsets(head, chunks, ">I"),
            b"co64": lambda head: self._chunk_offsets(head, chunks, ">Q"),
        }
        out, groups = [], iter(self.groups)
        for b in self.stbl.children():
            if b.kind == b"sbgp":
                out.append(box(b.kind, self._group_table(next(groups), kept)))
            elif b.kind in rows:
                out.append(box(b.kind, rows[b.kind](b.cursor().take(4))))
            else:
                out.append(b.bytes())
        return box(b"stbl", b"".join(out))

    def _stsz(self, head, kept):
        if self.fixed_size:
            return head + struct.pack(">II", self.fixed_size, len(kept))
        return head + struct.pack(f">II{len(kept)}I", 0, len(kept), *(self.sizes[i] for i in kept))

    @staticmethod
    def _runs_table(head, values):
        entries = runs(values)
        return head + struct.pack(">I", len(entries)) + b"".join(struct.pack(">II", n, v) for n, v in entries)

    def _cslg(self, head, kept):
        dts, pts, durations = self.composition(kept)
        offsets = [p - d for p, d in zip(pts, dts)]
        least, greatest = min(offsets), max(offsets)
        values = (max(0, -least), least, greatest, min(pts), max(p + d for p, d in zip(pts, durations)))
        return head + struct.pack(">5q" if head[0] == 1 else ">5i", *values)

    @staticmethod
    def _numbers(head, numbers, kept):
        renumbered = [n for n, i in enumerate(kept, start=1) if i + 1 in numbers]
        return head + struct.pack(f">I{len(renumbered)}I", len(renumbered), *renumbered)

    def _stsc(self, head, chunks):
        entries = []
        for n, (_, samples) in enumerate(chunks, start=1):
            row = (len(samples), self.description_of[self.chunk_of[samples[0]]])
            if not entries or entries[-1][1:] != row:
                entries.append((n, *row))
        return head + struct.pack(">I", len(entries)) + b"".join(struct.pack(">III", *e) for e in entries)

    @staticmethod
    def _chunk_offsets(head, chunks, fmt):
        limit = 1 << (8 * struct.calcsize(fmt))
        if any(at >= limit for at, _ in chunks):
            fail("a chunk offset does not fit its table")
        return head + struct.pack(">I", len(chunks)) + b"".join(struct.pack(fmt, at) for at, _ in chunks)

    @staticmethod
    def _group_table(group, kept):
        head, per_sample = group
        entries = runs([per_sample[i] for i in kept if i < len(per_sample)])
        return head + struct.pack(">I", len(entries)) + b"".join(struct.pack(">II", n, v) for n, v in entries)
