# The boxes of a movie as bounded views: every read checks the bytes really
# there, and a box that does not fit its parent ends the script with its place.
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"dinf"}


def fail(message):
    sys.exit(f"{sys.argv[0]}: {message}")


class Box:
    """One box: its type, where it starts, its header and whole size, over the file's bytes."""

    def __init__(self, data, kind, pos, header, size):
        self.data, self.kind, self.pos, self.header, self.size = data, kind, pos, header, size

    @property
    def body(self):
        return self.pos + self.header

    @property
    def end(self):
        return self.pos + self.size

    def bytes(self):
        return bytes(self.data[self.pos:self.end])

    def payload(self):
        return bytes(self.data[self.body:self.end])

    def cursor(self):
        return Cursor(self.data, self.body, self.end, self.kind)

    def children(self):
        return list(boxes(self.data, self.body, self.end))

    def child(self, kind):
        return next((b for b in self.children() if b.kind == kind), None)

    def need(self, kind):
        found = self.child(kind)
        if found is None:
            fail(f"'{self.kind.decode('latin1')}' at {self.pos} holds no '{kind.decode('latin1')}'")
        return found


def boxes(data, start, end):
    """The boxes between start and end; a size that overruns them fails."""
    pos = start
    while pos < end:
        if end - pos < 8:
            fail(f"{end - pos} stray bytes at {pos}")
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            if end - pos < 16:
                fail(f"64-bit size of '{kind.decode('latin1')}' at {pos} cut off")
            size, header = struct.unpack(">Q", data[pos + 8:pos + 16])[0], 16
        elif size == 0:
            size = end - pos
        if size < header or size > end - pos:
            fail(f"'{kind.decode('latin1')}' at {pos} of {size} bytes does not fit in {end - pos}")
        yield Box(data, kind, pos, header, size)
        pos += size


class Cursor:
    """Reads fields one after the other inside [pos, end)."""

    def __init__(self, data, pos, end, kind=b"?"):
        self.data, self.pos, self.end, self.kind = data, pos, end, kind

    def take(self, count):
        if count < 0 or count > self.end - self.pos:
            fail(f"'{self.kind.decode('latin1')}' ends before its field at {self.pos}")
        self.pos += count
        return bytes(self.data[self.pos - count:self.pos])

    def unpack(self, fmt):
        values = struct.unpack(fmt, self.take(struct.calcsize(fmt)))
        return values if len(values) > 1 else values[0]

    def count(self, entry_bytes):
        """An entry count, held to the entries the rest of the box can hold."""
        n = self.unpack(">I")
        if n * entry_bytes > self.end - self.pos:
            fail(f"'{self.kind.decode('latin1')}' counts {n} entries of {entry_bytes} bytes in {self.end - self.pos}")
        return n

    def rest(self):
        return self.take(self.end - self.pos)


def box(kind, payload):
    if len(payload) + 8 > 0xFFFFFFFF:
        fail(f"'{kind.decode('latin1')}' too large")
    return struct.pack(">I4s", len(payload) + 8, kind) + payload
