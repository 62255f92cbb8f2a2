/*
 * Builds byte strings from the inside out: integers are written most significant byte first,
 * pieces are joined with +, and atom() wraps the result in a header that measures what it was
 * given, so nested calls get consistent sizes at each level. Table counts come from the vectors
 * passed in, while atomSized, stsd and the three-argument stsz take a size or count from the
 * caller that need not match the contents. The functions share no state and return new values, so
 * a piece can be reused in several movies.
 */
#pragma once
// Atoms built from bytes for the container library's tests and fuzz seeds:
// tiny movies whose every size and count can be made to lie.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qttest {

using Bytes = std::vector<std::uint8_t>;

// Bytes is only an alias of a std::vector, so argument-dependent lookup does not find this
// operator. Code outside qttest needs a using directive or declaration for it.
inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The width must be 1 to 8 bytes, since a wider one would shift a 64-bit value too far. High bytes
// that do not fit are dropped: be(0x200, 4) gives 00 00 02 00, and be(0x200, 1) gives 00.
inline Bytes be(std::uint64_t value, int width)
{
    Bytes out(width);
    for (int i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    return out;
}
inline Bytes u8(std::uint8_t v) { return Bytes{v}; }
inline Bytes be16(std::uint16_t v) { return be(v, 2); }
inline Bytes be32(std::uint32_t v) { return be(v, 4); }
inline Bytes be64(std::uint64_t v) { return be(v, 8); }
inline Bytes zeros(std::size_t n) { return Bytes(n, 0); }
inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// An atom with the given stored size (which may lie).
inline Bytes atomSized(std::uint32_t size, std::string_view type, const Bytes& payload)
{
    return be32(size) + text(type) + payload;
}
// The stored size counts the 8 header bytes too, so a payload of 100 bytes gives 108.
inline Bytes atom(std::string_view type, const Bytes& payload)
{
    return atomSized(static_cast<std::uint32_t>(payload.size() + 8), type, payload);
}
// A 32-bit size of 1 announces that the real size follows the type as 64 bits. The header is then
// 16 bytes, so a 40-byte payload stores 56.
inline Bytes atom64(std::string_view type, const Bytes& payload)
{
    return be32(1) + text(type) + be64(payload.size() + 16) + payload;
}
// One version byte and three zero flag bytes precede the payload, which therefore starts 12 bytes
// into the atom.
inline Bytes fullAtom(std::string_view type, std::uint8_t version, const Bytes& payload)
{
    return atom(type, u8(version) + zeros(3) + payload);
}

// Version 0 layout: the first 8 bytes are two 32-bit times, and the last 80 hold the rate, volume,
// matrix and next track id, all left zero.
inline Bytes mvhd(std::uint32_t timescale, std::uint32_t duration)
{
    return fullAtom("mvhd", 0, zeros(8) + be32(timescale) + be32(duration) + zeros(80));
}
// Width and height are stored as 16.16 fixed point, hence the shifts; values above 65535 would
// lose their high bits. The 36 zero bytes are the matrix.
inline Bytes tkhd(std::uint32_t id, std::uint32_t duration, std::uint32_t width, std::uint32_t height)
{
    return fullAtom("tkhd", 0,
                    zeros(8) + be32(id) + zeros(4) + be32(duration) + zeros(16) + zeros(36) + be32(width << 16) +
                        be32(height << 16));
}
inline Bytes mdhd(std::uint32_t timescale, std::uint32_t duration)
{
    return fullAtom("mdhd", 0, zeros(8) + be32(timescale) + be32(duration) + zeros(4));
}
// The last byte is the length of an empty handler name.
inline Bytes hdlr(std::string_view subtype)
{
    return fullAtom("hdlr", 0, text("mhlr") + text(subtype) + zeros(12) + u8(0));
}
// The count is independent of the list, so a table can claim more entries than it holds. A uniform
// table has a nonzero fixed size and no list, as in stsz(1, {}, 96000).
inline Bytes stsz(std::uint32_t fixed, const std::vector<std::uint32_t>& sizes, std::uint32_t count)
{
    Bytes body = be32(fixed) + be32(count);
    for (auto s : sizes) body = body + be32(s);
    return fullAtom("stsz", 0, body);
}
inline Bytes stsz(const std::vector<std::uint32_t>& sizes)
{
    return stsz(0, sizes, static_cast<std::uint32_t>(sizes.size()));
}
inline Bytes stco(const std::vector<std::uint32_t>& offsets)
{
    Bytes body = be32(static_cast<std::uint32_t>(offsets.size()));
    for (auto o : offsets) body = body + be32(o);
    return fullAtom("stco", 0, body);
}
inline Bytes co64(const std::vector<std::uint64_t>& offsets)
{
    Bytes body = be32(static_cast<std::uint32_t>(offsets.size()));
    for (auto o : offsets) body = body + be64(o);
    return fullAtom("co64", 0, body);
}
// Tables of (a, b) pairs: stts and ctts.
inline Bytes pairTable(std::string_view type, std::uint8_t version,
                       const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries)
{
    Bytes body = be32(static_cast<std::uint32_t>(entries.size()));
    for (auto [a, b] : entries) body = body + be32(a) + be32(b);
    return fullAtom(type, version, body);
}
// Each run refers to sample description 1, so a track built with this needs only one sample entry.
inline Bytes stsc(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs)
{
    Bytes body = be32(static_cast<std::uint32_t>(runs.size()));
    for (auto [first, perChunk] : runs) body = body + be32(first) + be32(perChunk) + be32(1);
    return fullAtom("stsc", 0, body);
}

// A sample entry: 16-byte header, then body and children.
inline Bytes sampleEntry(std::string_view format, const Bytes& bodyAndChildren)
{
    return atom(format, zeros(6) + be16(1) + bodyAndChildren);
}
// The fixed fields take 70 bytes, so children start 86 bytes into the sample entry. The
// resolutions are 72 dpi in 16.16, and the final 0xFFFF means that no colour table follows.
inline Bytes videoBody(std::uint16_t version, std::uint16_t width, std::uint16_t height)
{
    return be16(version) + be16(0) + zeros(4) + be32(0) + be32(512) + be16(width) + be16(height) +
           be32(72 << 16) + be32(72 << 16) + be32(0) + be16(1) + zeros(32) + be16(24) + be16(0xFFFF);
}
// The 20 bytes put the children 36 bytes into the entry. The rate is 16.16 fixed point, so it must
// stay below 65536.
inline Bytes soundBodyV0(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate)
{
    return be16(0) + be16(0) + zeros(4) + be16(channels) + be16(bits) + be16(0) + be16(0) + be32(rate << 16);
}
inline Bytes stsd(const Bytes& entries, std::uint32_t count = 1)
{
    return fullAtom("stsd", 0, be32(count) + entries);
}

inline Bytes trak(const Bytes& children)
{
    return atom("trak", children);
}
// A track with the usual atoms and the given sample table children.
inline Bytes track(std::uint32_t id, std::string_view handler, const Bytes& stblChildren,
                   std::uint32_t timescale = 600)
{
    return trak(tkhd(id, 0, 0, 0) +
                atom("mdia", mdhd(timescale, 0) + hdlr(handler) + atom("minf", atom("stbl", stblChildren))));
}
// There is no media data, so chunk offsets given to such a movie point at nothing real.
inline Bytes movie(const Bytes& moovChildren)
{
    return atom("ftyp", text("qt  ") + be32(0x200) + text("qt  ")) + atom("moov", mvhd(600, 0) + moovChildren);
}

}  // namespace qttest
