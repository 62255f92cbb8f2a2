#pragma once
// Reading back what the writer produced: the file's bytes, atoms found by
// path, and byte tables for golden layouts.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t be32(const Bytes& bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}

inline std::uint64_t be64(const Bytes& bytes, std::size_t at)
{
    return std::uint64_t(be32(bytes, at)) << 32 | be32(bytes, at + 4);
}

// An atom's place in the file: offset of its size field and its whole size.
struct AtomSpan {
    std::size_t offset;
    std::size_t size;
};

inline std::string typeAt(const Bytes& bytes, std::size_t at)
{
    return std::string(bytes.begin() + at + 4, bytes.begin() + at + 8);
}

// Children of the atom span [begin, end), 32-bit and 64-bit sizes.
inline std::vector<AtomSpan> childAtoms(const Bytes& bytes, std::size_t begin, std::size_t end)
{
    std::vector<AtomSpan> atoms;
    for (std::size_t at = begin; at + 8 <= end;) {
        std::uint64_t size = be32(bytes, at);
        if (size == 1 && at + 16 <= end) size = be64(bytes, at + 8);
        if (size < 8 || size > end - at) break;
        atoms.push_back({at, static_cast<std::size_t>(size)});
        at += size;
    }
    return atoms;
}

// Path like "moov/trak#1/mdia/minf/stbl/stsd:16/avc1:86/avcC": "#n" picks
// the n-th atom of that type (0-based), ":n" says that the children begin n
// bytes after the atom's first byte (default: after its header).
inline std::optional<AtomSpan> findAtom(const Bytes& bytes, const std::string& path)
{
    std::size_t begin = 0, end = bytes.size();
    std::optional<AtomSpan> found;
    std::stringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');) {
        std::string type = part.substr(0, 4);
        std::size_t hash = part.find('#'), colon = part.find(':');
        int index = hash == std::string::npos ? 0 : std::stoi(part.substr(hash + 1));
        found.reset();
        for (const AtomSpan& atom : childAtoms(bytes, begin, end))
            if (typeAt(bytes, atom.offset) == type && index-- == 0) {
                found = atom;
                break;
            }
        if (!found) return std::nullopt;
        std::size_t header = be32(bytes, found->offset) == 1 ? 16 : 8;
        begin = found->offset + (colon == std::string::npos ? header : std::stoul(part.substr(colon + 1)));
        end = found->offset + found->size;
    }
    return found;
}

inline Bytes atomBytes(const Bytes& bytes, const std::string& path)
{
    std::optional<AtomSpan> atom = findAtom(bytes, path);
    if (!atom) return {};
    return Bytes(bytes.begin() + atom->offset, bytes.begin() + atom->offset + atom->size);
}

// The types of the children of the atom that a path names (its ":n" gives
// where they begin), in order, joined by blanks.
inline std::string childTypes(const Bytes& bytes, const std::string& path)
{
    std::optional<AtomSpan> found = path.empty() ? AtomSpan{0, bytes.size()} : findAtom(bytes, path);
    if (!found) return "<missing>";
    const AtomSpan atom = *found;
    std::size_t colon = path.rfind(':'), slash = path.rfind('/');
    std::size_t header = path.empty() ? 0 : be32(bytes, atom.offset) == 1 ? 16 : 8;
    std::size_t begin = atom.offset + header;
    if (colon != std::string::npos && (slash == std::string::npos || colon > slash))
        begin = atom.offset + std::stoul(path.substr(colon + 1));
    std::string types;
    for (const AtomSpan& each : childAtoms(bytes, begin, atom.offset + atom.size)) {
        if (!types.empty()) types += ' ';
        types += typeAt(bytes, each.offset);
    }
    return types;
}

// A golden layout written as a list of fields: numbers of a given width,
// four-character codes and runs of zeros.
class ByteTable {
public:
    ByteTable& u8(std::uint32_t value) { return put(value, 1); }
    ByteTable& u16(std::uint32_t value) { return put(value, 2); }
    ByteTable& u24(std::uint32_t value) { return put(value, 3); }
    ByteTable& u32(std::uint32_t value) { return put(value, 4); }
    ByteTable& u64(std::uint64_t value) { return put(value, 8); }
    ByteTable& code(const char* text)
    {
        for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<std::uint8_t>(text[i]));
        return *this;
    }
    ByteTable& zeros(std::size_t count)
    {
        m_bytes.insert(m_bytes.end(), count, 0);
        return *this;
    }
    ByteTable& raw(std::initializer_list<std::uint8_t> bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes);
        return *this;
    }
    ByteTable& raw(const Bytes& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The identity matrix of mvhd and tkhd.
    ByteTable& identity()
    {
        u32(0x00010000).u32(0).u32(0);
        u32(0).u32(0x00010000).u32(0);
        return u32(0).u32(0).u32(0x40000000);
    }
    const Bytes& bytes() const { return m_bytes; }

private:
    ByteTable& put(std::uint64_t value, int width)
    {
        for (int i = width - 1; i >= 0; --i) m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    Bytes m_bytes;
};

inline std::string hexOf(const Bytes& bytes)
{
    std::string text;
    char cell[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, "%02X", bytes[i]);
        text += cell;
        text += (i % 16 == 15) ? '\n' : ' ';
    }
    return text;
}
